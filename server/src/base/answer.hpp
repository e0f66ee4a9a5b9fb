// What one click of the window came to, told back by whoever carried it out,
// from any thread and without waiting: the page where the click was shows it.
#pragma once

#include <functional>
#include <string>
#include <utility>

namespace torvi::answer {

class Reply {
public:
    using Tell = std::function<void(bool ok, std::string text)>;

    Reply() = default;  // nobody listens
    explicit Reply(Tell tell) : tell_(std::move(tell)) {}

    // The text comes untranslated: the page shows it in its language.
    void failed(std::string text) const { tell(false, std::move(text)); }
    // An empty text says nothing and takes the page's last answer away.
    void done(std::string text = {}) const { tell(true, std::move(text)); }

private:
    void tell(bool ok, std::string text) const {
        if (tell_) tell_(ok, std::move(text));
    }

    Tell tell_;
};

}  // namespace torvi::answer
