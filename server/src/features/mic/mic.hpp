// The phone as the PC's microphone: its sound into the virtual microphone,
// and whether a program of the PC has that open.
#pragma once

#include "audio/mic.hpp"
#include "features/shared/devices.hpp"
#include "features/unit.hpp"

#include <memory>
#include <string>

namespace torvi::features {

class MicFeature : public Feature, public VirtualMicrophone {
public:
    void attach(Registry& routes, CoreAccess& core) override;
    void start(StartContext& ctx, Features& all) override;
    void peer_changed(const std::optional<platform::SockAddr>& addr) override;
    void fill(ui::UiSnapshot& s, Clock::time_point now) override;

    // Whether a program of the PC records from the virtual microphone.
    bool in_use() const override;
    std::string status_text() const override;

    chan::Sender<mic::MicCommand> mic;
    std::shared_ptr<mic::MicStatus> status = std::make_shared<mic::MicStatus>();

private:
    CoreAccess* core_ = nullptr;
};

}  // namespace torvi::features
