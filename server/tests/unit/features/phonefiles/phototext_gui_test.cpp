// Photo to text with the real recogniser over rendered photos.
#include "base/appstate.hpp"
#include "base/i18n.hpp"
#include "features/phonefiles/arrivals.hpp"
#include "features/phonefiles/phototext.hpp"
#include "platform/ocr.hpp"
#include "support/temp_home.hpp"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;
namespace pt = torvi::phototext;
using torvi::test::write_file;

namespace {

class FakeClipboard final : public torvi::platform::Clipboard {
public:
    std::optional<std::string> text() override { return written; }
    bool set_text(std::string_view t, bool) override {
        written = std::string(t);
        return true;
    }
    bool clear() override { return true; }
    bool is_secret() override { return false; }
    std::optional<std::vector<unsigned char>> image_png(const torvi::platform::ClipboardLimits&) override {
        return std::nullopt;
    }
    bool watch(std::function<void()>) override { return false; }
    std::optional<std::string> written;
};

// A JPEG whose pixels lie turned a quarter to the left, with the EXIF
// orientation (6) that tells viewers to turn it back.
std::string turned_jpeg(const QImage& upright) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    EXPECT_TRUE(upright.transformed(QTransform().rotate(-90)).save(&b, "JPEG", 95));
    const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08" "\x00\x01"
                        "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00" "\x00\x00\x00\x00";
    std::string out = bytes.toStdString();
    out.insert(2, exif, sizeof exif - 1);
    return out;
}

QImage page(const QStringList& lines) {
    QImage img(900, 60 + 80 * lines.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont f("DejaVu Sans");
    f.setPixelSize(40);
    p.setFont(f);
    p.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i) p.drawText(40, 80 + 80 * i, lines[i]);
    return img;
}

std::string answer_text(const torvi::link::LinkMessage& m) { return std::string(m.payload.begin() + 4, m.payload.end()); }

class PhotoText : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* l = std::getenv("LANGUAGE")) old_language = l;
        setenv("LANGUAGE", "pt_BR:pt", 1);
        const auto langs = torvi::platform::session_ocr_languages();
        if (!langs) GTEST_SKIP() << "no Portuguese data for tesseract (package tesseract-ocr-por): " << langs.error();
        torvi::i18n::init_language("pt");
        torvi::appstate::detail::reset();
        link->session = torvi::link::SessionHandle{tx, nullptr, nullptr, 1};
    }
    void TearDown() override {
        if (old_language) setenv("LANGUAGE", old_language->c_str(), 1);
        else unsetenv("LANGUAGE");
    }
    torvi::test::TempHome home;
    std::optional<std::string> old_language;
    std::shared_ptr<torvi::link::LinkState> link = std::make_shared<torvi::link::LinkState>();
    std::pair<torvi::chan::Sender<torvi::link::LinkMessage>, torvi::chan::Receiver<torvi::link::LinkMessage>> ch =
        torvi::chan::bounded<torvi::link::LinkMessage>(8);
    torvi::chan::Sender<torvi::link::LinkMessage>& tx = ch.first;
    torvi::chan::Receiver<torvi::link::LinkMessage>& rx = ch.second;
    std::shared_ptr<FakeClipboard> clip = std::make_shared<FakeClipboard>();
};

TEST_F(PhotoText, TurnedPhotoBecomesTextOnTheClipboardAndThePhone) {
    const fs::path photo = home.root() / "foto.jpg";
    write_file(photo, turned_jpeg(page({"Reunião às três horas", "Atenção ao relatório"})));
    ASSERT_TRUE(torvi::phonefiles::handle({link, home.root(), clip}, torvi::link::feature::PhotoText{photo}));

    const std::string text = "Reunião às três horas\r\nAtenção ao relatório";
    EXPECT_EQ(clip->written, text);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, 10);
    ASSERT_GE(m->payload.size(), 4u);
    EXPECT_EQ(m->payload[0], 1);
    EXPECT_EQ(m->payload[1], 1);
    EXPECT_EQ(answer_text(*m), text);
    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(torvi::appstate::activity_copy().front().text, "Foto → texto copiado (43 caracteres)");
    const auto row = torvi::appstate::with_state([](auto& s) { return s.history.front(); });
    EXPECT_EQ(row.status, "Texto copiado");
    EXPECT_TRUE(row.ok);
}

TEST_F(PhotoText, BlankOrUnreadablePhotosFail) {
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    const fs::path photo = home.root() / "branca.jpg";
    ASSERT_TRUE(blank.save(QString::fromStdString(photo.string()), "JPEG"));
    pt::read_photo(*link, *clip, photo);
    auto m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload[1], 0);
    EXPECT_EQ(answer_text(*m), "nenhum texto encontrado na foto");
    EXPECT_FALSE(clip->written);
    EXPECT_FALSE(fs::exists(photo));
    const auto row = torvi::appstate::with_state([](auto& s) { return s.history.front(); });
    EXPECT_EQ(row.status, "Sem texto");
    EXPECT_FALSE(row.ok);

    write_file(photo, "not a photo");
    pt::read_photo(*link, *clip, photo);
    m = rx.try_recv();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->payload[1], 0);
    EXPECT_TRUE(answer_text(*m).starts_with("OCR indisponível (")) << answer_text(*m);
    EXPECT_EQ(torvi::appstate::activity_copy().front().kind, torvi::appstate::kind::failure);
}

TEST(PhotoTextLanguages, SessionLanguagesMapToRecogniserCodes) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"pt_BR.UTF-8", {"por"}}, {"fr_CA:en_US:pt", {"fra", "eng", "por"}}, {"es_ES@euro", {"spa"}},
        {"C", {"eng"}},           {"de_DE:de", {}},                          {"en:en_GB", {"eng"}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(torvi::platform::ocr_codes(in), out) << in;
    EXPECT_EQ(pt::join_lines({"  um", "dois", "", "três  ", ""}), "um\r\ndois\r\n\r\ntrês");
}

// A session language without recognition data of its own falls back to the
// installed ones of the program's four languages, against a data folder the
// test fills.
TEST(PhotoTextLanguages, ASessionLanguageWithoutDataFallsBackToTheInstalledOnes) {
    torvi::test::TempHome home;
    const auto data = home.root() / "tessdata";
    struct Env {
        const char* name;
        std::optional<std::string> old;
        Env(const char* n, const std::string& v) : name(n) {
            if (const char* o = std::getenv(n)) old = o;
            setenv(n, v.c_str(), 1);
        }
        ~Env() {
            if (old) setenv(name, old->c_str(), 1);
            else unsetenv(name);
        }
    } prefix("TESSDATA_PREFIX", data.string()), language("LANGUAGE", "de_DE:de");
    struct Case {
        std::vector<const char*> files;
        std::optional<std::vector<std::string>> want;
    };
    const Case cases[] = {
        {{"por.traineddata", "fra.traineddata", "osd.traineddata"}, std::vector<std::string>{"por", "fra"}},
        {{"deu.traineddata", "eng.traineddata"}, std::vector<std::string>{"eng"}},
        {{"osd.traineddata"}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(data);
        for (const char* f : c.files) write_file(data / f, "x");
        const auto got = torvi::platform::session_ocr_languages();
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.files.front();
        if (got) {
            EXPECT_EQ(*got, *c.want);
        }
    }
}

}  // namespace
