#include "desktop/keys.hpp"

#include "base/chan.hpp"
#include "base/i18n.hpp"
#include "base/utf8.hpp"
#include "base/worker.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace torvi::keys {

namespace {

using platform::InputRecord;
using Kind = InputRecord::Kind;

std::optional<InputRecord::Mouse> mouse_button(std::uint8_t id) {
    switch (id) {
        case 0: return InputRecord::Mouse::Left;
        case 1: return InputRecord::Mouse::Right;
        case 2: return InputRecord::Mouse::Middle;
        default: return std::nullopt;
    }
}

InputRecord button_record(InputRecord::Mouse b, bool release) {
    return {.kind = Kind::Button, .button = b, .release = release};
}

}  // namespace

InputRecord key_input(std::uint16_t vk, bool release) { return {.kind = Kind::Key, .vk = vk, .release = release}; }

std::vector<InputRecord> input_records(const std::vector<InputEvent>& events) {
    std::vector<InputRecord> out;
    for (const auto& e : events) {
        if (const auto* m = std::get_if<ev::Move>(&e)) {
            InputRecord r;
            r.kind = Kind::Move;
            r.dx = m->dx;
            r.dy = m->dy;
            out.push_back(r);
        } else if (const auto* w = std::get_if<ev::Wheel>(&e)) {
            if (w->vertical != 0) {
                InputRecord r;
                r.kind = Kind::Wheel;
                r.amount = w->vertical;
                out.push_back(r);
            }
            if (w->horizontal != 0) {
                InputRecord r;
                r.kind = Kind::HWheel;
                r.amount = w->horizontal;
                out.push_back(r);
            }
        } else if (const auto* b = std::get_if<ev::Button>(&e)) {
            if (auto m = mouse_button(b->id)) out.push_back(button_record(*m, !b->pressed));
        } else if (const auto* k = std::get_if<ev::Key>(&e)) {
            out.push_back(key_input(k->vk, !k->pressed));
        } else if (const auto* t = std::get_if<ev::Text>(&e)) {
            for (std::size_t i = 0; i < t->text.size();) {
                const auto d = utf8::decode_one(t->text, i);
                i += d.len;
                InputRecord r;
                r.kind = Kind::Char;
                r.ch = d.cp;
                out.push_back(r);
                r.release = true;
                out.push_back(r);
            }
        }
    }
    return out;
}

std::vector<InputRecord> release_records(const HeldInput& held) {
    std::vector<InputRecord> out;
    for (auto id : held.buttons) {
        if (auto m = mouse_button(id)) out.push_back(button_record(*m, true));
    }
    for (auto vk : held.keys) out.push_back(key_input(vk, true));
    return out;
}

std::string_view reach_text(platform::InputReach reach) {
    switch (reach) {
        case platform::InputReach::Asking: return i18n::tr_noop("Controle remoto: permita no diálogo do PC");
        case platform::InputReach::Refused: return i18n::tr_noop("Controle remoto: recusado no PC");
        case platform::InputReach::Unavailable: return i18n::tr_noop("Controle remoto: este desktop não permite");
        case platform::InputReach::Delivered:
        case platform::InputReach::Idle: break;
    }
    return {};
}

bool surely_typed(platform::InputDevice& device, const std::vector<InputRecord>& records) {
    return std::all_of(records.begin(), records.end(), [&](const InputRecord& r) {
        return r.kind != Kind::Char || r.release || device.types_everywhere(r.ch);
    });
}

void release_held(platform::InputDevice& device, const HeldInput& held) {
    const auto records = release_records(held);
    if (!records.empty()) (void)device.send(records);
}

namespace {

class QueuedInput final : public platform::InputDevice {
public:
    explicit QueuedInput(std::shared_ptr<platform::InputDevice> device) : device_(std::move(device)) {}

    std::size_t send(const std::vector<InputRecord>& records) override {
        if (records.empty()) return 0;
        return queue({records, {}}) ? records.size() : 0;
    }

    void send_then(const std::vector<InputRecord>& records,
                   std::function<void(std::size_t, platform::InputReach)> done) override {
        if (records.empty()) {
            done(0, reach());
            return;
        }
        if (!queue({records, done})) done(0, reach());
    }

    platform::InputReach reach() const override { return device_->reach(); }
    bool types_everywhere(char32_t c) override { return device_->types_everywhere(c); }
    void ask_again() override { device_->ask_again(); }

private:
    struct Batch {
        std::vector<InputRecord> records;
        std::function<void(std::size_t, platform::InputReach)> done;
    };

    // False when the batch was not queued: the queue is full, or there is no thread.
    bool queue(Batch batch) {
        std::call_once(started_, [this] {
            auto [tx, rx] = chan::bounded<Batch>(queued_batches);
            tx_ = std::move(tx);
            try {
                std::thread([device = device_, rx = std::move(rx)]() mutable {
                    const std::string name(input_thread_name);
                    platform::set_thread_name(name);
                    worker::guarded(name, [&] {
                        while (auto b = rx.recv()) {
                            const std::size_t sent = device->send(b->records);
                            if (b->done) b->done(sent, device->reach());
                        }
                    });
                }).detach();
            } catch (const std::system_error&) {
                tx_ = {};
            }
        });
        return tx_.try_send(std::move(batch)).has_value();
    }

    static constexpr std::size_t queued_batches = 256;
    std::shared_ptr<platform::InputDevice> device_;
    std::once_flag started_;
    chan::Sender<Batch> tx_;
};

}  // namespace

std::shared_ptr<platform::InputDevice> queued_input(std::shared_ptr<platform::InputDevice> device) {
    return std::make_shared<QueuedInput>(std::move(device));
}

}  // namespace torvi::keys
