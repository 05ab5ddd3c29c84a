/*
 * Maps message numbers to handlers in a shared map and posts each message to the dialog as a call.
 * The call looks its handler up only when it runs, so it uses whatever handler is mapped at that
 * moment.
 */
#include "app/UiWindowMessages.h"

#include "app/UiDialog.h"
#include "foundation/define.h"

UiWindowMessageSink::UiWindowMessageSink(UiDialog* window)
    : window_(window), handlers_(std::make_shared<HandlerMap>()) {}

UiWindowMessageSink::~UiWindowMessageSink() { Detach(); }

void UiWindowMessageSink::OnMessage(std::uint32_t number, Handler handler) {
    std::lock_guard<std::mutex> g(lock_);
    (*handlers_)[number] = std::move(handler);
}

void UiWindowMessageSink::PostMessage(WindowMessage message) {
    std::lock_guard<std::mutex> g(lock_);
    // After Detach, including the one the destructor runs, posts are dropped without a log.
    if (!window_) return;
    // The handlers travel with the message, so a queued message outlives the sink safely.
    window_->PostCall([handlers = handlers_, m = std::move(message)] {
        auto it = handlers->find(m.message);
        if (it == handlers->end() || !it->second) {
            ReportDebugMsg(L"%s -> No handler for message %u\n", L"UiWindowMessageSink", m.message);
            return;
        }
        it->second(m);
    });
}

void UiWindowMessageSink::Detach() {
    std::lock_guard<std::mutex> g(lock_);
    window_ = nullptr;
}
