#pragma once
// The transport of the worker's window messages to the main dialog: an IMainWindowSink
// whose PostMessage (any thread) queues the message to the dialog, where it is handled on
// the UI thread, one at a time, in posting order, by the handler mapped to its number (the
// dialog's message map).  A message without a handler is logged and dropped.
//
//     m_sink = std::make_unique<UiWindowMessageSink>(this);
//     m_sink->OnMessage(WM_UPDATE_DEVICE_LIST, [this](const WindowMessage& m) { OnUpdateVxDeviceList(m); });
//     SetMainWindow({m_sink.get(), &m_host});
//
// Map the handlers before the first message is posted.  Detach (or the sink's end) stops
// further posts; messages already queued are still handled while the dialog lives.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/Messages.h"

class UiDialog;

class UiWindowMessageSink : public IMainWindowSink {
public:
    using Handler = std::function<void(const WindowMessage&)>;

    explicit UiWindowMessageSink(UiDialog* window);
    ~UiWindowMessageSink() override;

    void OnMessage(std::uint32_t number, Handler handler);
    void PostMessage(WindowMessage message) override;
    void Detach();

private:
    using HandlerMap = std::map<std::uint32_t, Handler>;

    std::mutex lock_;
    UiDialog* window_;
    std::shared_ptr<HandlerMap> handlers_;
};
