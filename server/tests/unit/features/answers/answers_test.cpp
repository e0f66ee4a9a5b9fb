// Each page's answer to its last click.
#include "features/answers/answers.hpp"

#include <gtest/gtest.h>

namespace f = torvi::features;
using namespace std::chrono_literals;

namespace {

struct Seen {
    std::string text;
    bool ok = false;
    bool operator==(const Seen&) const = default;
};

Seen files(f::AnswersFeature& a, f::Clock::time_point now) {
    a.periodic(now);
    torvi::ui::UiSnapshot s;
    a.fill(s, now);
    return {s.files_answer, s.files_answer_ok};
}

}  // namespace

// The newest click's answer is shown until the next click there, or for a
// while; a late answer to an older click, and an empty success, show nothing.
TEST(Answers, TheNewestClickIsAnsweredForAWhile) {
    f::AnswersFeature a;
    const auto t = f::Clock::now();

    const auto first = a.click(f::Place::Files);
    first.failed("Nenhum programa abre arquivos .txt");
    EXPECT_EQ(files(a, t), (Seen{"Nenhum programa abre arquivos .txt", false}));
    torvi::ui::UiSnapshot other;
    a.fill(other, t);
    EXPECT_EQ(other.about_answer, "") << "one page's answer stays on its page";

    // A new click there takes it away at once, before its own answer.
    const auto second = a.click(f::Place::Files);
    EXPECT_EQ(files(a, t), Seen{});
    first.failed("tarde demais");
    EXPECT_EQ(files(a, t), Seen{}) << "an older click's answer came after a newer click";
    second.done("Baixar pedido ao celular: a.jpg");
    EXPECT_EQ(files(a, t), (Seen{"Baixar pedido ao celular: a.jpg", true}));

    // Shown for a while, then gone.
    EXPECT_EQ(files(a, t + f::answer_life - 1ms).text, "Baixar pedido ao celular: a.jpg");
    EXPECT_EQ(files(a, t + f::answer_life), Seen{});

    // A success without a text says nothing and ends an earlier answer.
    const auto third = a.click(f::Place::Files);
    third.failed("x");
    EXPECT_EQ(files(a, t).text, "x");
    third.done();
    EXPECT_EQ(files(a, t), Seen{});
}
