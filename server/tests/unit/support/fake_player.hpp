// A media player on the session bus that records the calls it gets, for the
// tests of the media worker and of what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace torvi::test {

inline const std::string player_iface = "org.mpris.MediaPlayer2.Player";

// A player on the bus that records the calls it gets.
class FakePlayer {
public:
    FakePlayer(const std::string& name, const std::string& art_url) : art_url_(art_url) {
        conn_ = sdbus::createSessionBusConnection();
        obj_ = sdbus::createObject(*conn_, "/org/mpris/MediaPlayer2");
        for (const char* m : {"Play", "Pause", "PlayPause", "Next", "Previous"})
            obj_->registerMethod(m).onInterface(player_iface).implementedAs([this, m] { record(m); });
        obj_->registerMethod("SetPosition")
            .onInterface(player_iface)
            .implementedAs([this](sdbus::ObjectPath t, std::int64_t at) { record("SetPosition " + t + " " + std::to_string(at)); });
        obj_->registerMethod("Seek").onInterface(player_iface).implementedAs([this](std::int64_t by) {
            record("Seek " + std::to_string(by));
        });
        auto prop = [this](const char* name, auto getter) {
            obj_->registerProperty(name).onInterface(player_iface).withGetter([this, getter] {
                std::lock_guard lk(mu_);
                return getter();
            });
        };
        prop("PlaybackStatus", [this] { return status_; });
        prop("Position", [this] { return position_; });
        for (const char* c : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanControl"}) prop(c, [] { return true; });
        prop("CanSeek", [this] { return can_seek_; });
        prop("Metadata", [this] {
            std::map<std::string, sdbus::Variant> md;
            md["mpris:trackid"] = sdbus::Variant(sdbus::ObjectPath("/track/1"));
            md["mpris:length"] = sdbus::Variant(std::int64_t{240'000'000});
            md["xesam:title"] = sdbus::Variant(title_);
            md["xesam:artist"] = sdbus::Variant(std::vector<std::string>{"Ana", "Bia"});
            md["xesam:album"] = sdbus::Variant(std::string(300, 'a'));
            if (!art_url_.empty()) md["mpris:artUrl"] = sdbus::Variant(art_url_);
            return md;
        });
        obj_->registerProperty("Shuffle")
            .onInterface(player_iface)
            .withGetter([this] { std::lock_guard lk(mu_); return shuffle_; })
            .withSetter([this](const bool& v) { record(std::string("Shuffle ") + (v ? "on" : "off")); });
        obj_->registerProperty("LoopStatus")
            .onInterface(player_iface)
            .withGetter([] { return std::string("None"); })
            .withSetter([this](const std::string& v) { record("LoopStatus " + v); });
        obj_->registerSignal("Seeked").onInterface(player_iface).withParameters<std::int64_t>();
        obj_->finishRegistration();
        conn_->requestName(name);
        conn_->enterEventLoopAsync();
    }
    ~FakePlayer() { conn_->leaveEventLoop(); }

    // Each change is signalled as players do; the position is not.
    void set(const std::string& status, std::int64_t position_us, bool can_seek = true) {
        {
            std::lock_guard lk(mu_);
            status_ = status;
            position_ = position_us;
            can_seek_ = can_seek;
        }
        obj_->emitPropertiesChangedSignal(player_iface, {"PlaybackStatus", "CanSeek"});
    }
    // A jump in the track, which players tell with Seeked.
    void seek(std::int64_t position_us) {
        {
            std::lock_guard lk(mu_);
            position_ = position_us;
        }
        obj_->emitSignal("Seeked").onInterface(player_iface).withArguments(position_us);
    }
    void set_title(const std::string& t) {
        {
            std::lock_guard lk(mu_);
            title_ = t;
        }
        obj_->emitPropertiesChangedSignal(player_iface, {"Metadata"});
    }
    // Waits (bounded) until the call came; calls are taken out as seen.
    bool got(const std::string& call) {
        for (int i = 0; i < 1'200; ++i) {
            {
                std::lock_guard lk(mu_);
                if (auto it = std::find(calls_.begin(), calls_.end(), call); it != calls_.end()) {
                    calls_.erase(it);
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::lock_guard lk(mu_);
        std::string seen;
        for (const auto& c : calls_) seen += c + "; ";
        ADD_FAILURE() << "no call " << call << ", saw: " << seen;
        return false;
    }

    std::vector<std::string> calls() {
        std::lock_guard lk(mu_);
        return calls_;
    }

private:
    void record(const std::string& c) {
        std::lock_guard lk(mu_);
        calls_.push_back(c);
    }
    std::unique_ptr<sdbus::IConnection> conn_;
    std::unique_ptr<sdbus::IObject> obj_;
    std::mutex mu_;
    std::vector<std::string> calls_;
    std::string status_ = "Playing";
    std::int64_t position_ = 10'000'000;
    bool can_seek_ = true;
    bool shuffle_ = false;
    std::string title_ = "Canção";
    std::string art_url_;
};

}  // namespace torvi::test
