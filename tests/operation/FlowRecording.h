#pragma once
// An operation object of a family whose flow steps are recorded instead of run: every
// virtual step a flow calls is noted with its arguments and the step counter at the call,
// and passes unless it is the step a test makes fail.  A step named in `real` runs the
// family's own version (its result recorded too).
#include <set>
#include <string>
#include <vector>

#include "operation/MPTestOperation.h"
#include "platform/text.h"

namespace optest {

struct RecordedStep {
    std::string call;  // "LlfInit(30000,60000)"
    int stepIndex = 0;
};

template <class Family>
class RecordingFlows : public Family {
public:
    std::vector<RecordedStep> steps;
    std::string failing;          // the step (name only) that fails, each time it is called
    std::set<std::string> real;   // steps that run the family's own version

    // The calls, separated by blanks.
    std::string Calls() const {
        std::string out;
        for (const RecordedStep& s : steps) out += (out.empty() ? "" : " ") + s.call;
        return out;
    }

    // A step without arguments, recorded or run as the family has it.
#define RECORDED_STEP(name) \
    int name() override { return Step(#name, [this] { return Family::name(); }); }

    RECORDED_STEP(SwitchToLlfMode)
    RECORDED_STEP(ReturnToRomCode)
    RECORDED_STEP(ReturnToSpiCode)
    RECORDED_STEP(DownloadSpi)
    RECORDED_STEP(DownloadConfig)
    RECORDED_STEP(DownloadFcTables)
    int LlfInit(int waitMs, int timeoutMs) override {
        return Note("LlfInit", "(" + std::to_string(waitMs) + "," + std::to_string(timeoutMs) + ")");
    }
    RECORDED_STEP(WriteSettingToSip)
    RECORDED_STEP(WriteSettingToEfuse)
    RECORDED_STEP(UnlockSpi)
    RECORDED_STEP(ClearSpiTagAndSetting)
    RECORDED_STEP(CheckFlashType)
    RECORDED_STEP(DownloadBanka1)
    int DownloadBanka1File(const std::wstring& path) override {
        // The file within the firmware folder.
        const std::wstring folder = this->FirmwareFolder();
        const std::wstring file = path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : L"<" + path + L">";
        return Note("DownloadBanka1File", "(" + plat::WideToNarrow(file) + ")");
    }
    RECORDED_STEP(DownloadCodeForUnlockSpi)
    int EraseNandFlash(int mode) override { return Note("EraseNandFlash", "(" + std::to_string(mode) + ")"); }
    RECORDED_STEP(DoLlf)
    int ResetDevice(int mode) override { return Note("ResetDevice", "(" + std::to_string(mode) + ")"); }
    RECORDED_STEP(SaveLogInfo)
    RECORDED_STEP(DeletePartitionInfo)

#undef RECORDED_STEP

protected:
    int Note(const std::string& name, const std::string& args = std::string()) {
        steps.push_back({name + args, this->m_nStepIndex});
        return name == failing ? 0 : 1;
    }
    // own calls the family's version by name: through a member pointer it would come back here.
    template <class Own>
    int Step(const std::string& name, Own own) {
        if (!real.count(name)) return Note(name);
        steps.push_back({name, this->m_nStepIndex});
        return own();
    }
};

// The QM4340 family's own flow steps recorded too.
template <class Family>
class RecordingQM4340Flows : public RecordingFlows<Family> {
public:
    int AutoGenConfig() override { return this->Note("AutoGenConfig"); }
    int PatchForVersionA() override { return this->Note("PatchForVersionA"); }
    int SetLlfTag() override { return this->Note("SetLlfTag"); }
};

}  // namespace optest
