#include "platform/image.hpp"
#include "platform/files.hpp"
#include "platform/linux/qt_pixels.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstring>

namespace torvi::platform {

namespace {

constexpr std::uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Reader's allocation limit for this many RGBA pixels, in MiB.
int allocation_mib(std::uint64_t pixels) { return static_cast<int>(pixels * 4 / (1024 * 1024) + 1); }

}  // namespace

bool is_png(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof png_signature && std::memcmp(bytes.data(), png_signature, sizeof png_signature) == 0;
}

std::optional<RgbaPixels> decode_image_rgba(std::span<const std::uint8_t> bytes) {
    QImage img;
    if (bytes.empty() || !img.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
    auto out = detail::rgba_pixels(img);
    if (out.rgba.empty()) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> image_as_png(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
    if (bytes.empty()) return std::nullopt;
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    if (static_cast<std::uint64_t>(size.width()) * static_cast<std::uint64_t>(size.height()) > max_pixels)
        return std::nullopt;
    reader.setAllocationLimit(allocation_mib(max_pixels));
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
    if (is_png(bytes))
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    QByteArray out;
    QBuffer sink(&out);
    sink.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGBA8888).save(&sink, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

std::expected<GrayPixels, std::string> load_gray_upright(const std::filesystem::path& file, std::uint32_t max_side) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::unexpected(reader.errorString().toStdString());
    const auto longer = static_cast<std::uint32_t>(std::max(image.width(), image.height()));
    if (max_side > 0 && longer > max_side) {
        const double f = static_cast<double>(max_side) / longer;
        const int w = std::max(1, static_cast<int>(image.width() * f));
        const int h = std::max(1, static_cast<int>(image.height() * f));
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_Grayscale8);
    if (image.isNull()) return std::unexpected(std::string("conversion failed"));
    GrayPixels out;
    out.width = static_cast<std::uint32_t>(image.width());
    out.height = static_cast<std::uint32_t>(image.height());
    out.gray.resize(static_cast<std::size_t>(out.width) * out.height);
    for (std::uint32_t y = 0; y < out.height; ++y)
        std::memcpy(out.gray.data() + static_cast<std::size_t>(y) * out.width,
                    image.constScanLine(static_cast<int>(y)), out.width);
    return out;
}

std::expected<void, std::string> write_png(const std::filesystem::path& file, const RgbaPixels& pixels) {
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return std::unexpected(std::string("invalid image"));
    const QImage image(pixels.rgba.data(), static_cast<int>(pixels.width), static_cast<int>(pixels.height),
                       static_cast<qsizetype>(pixels.width) * 4, QImage::Format_RGBA8888);
    QByteArray png;
    QBuffer sink(&png);
    sink.open(QIODevice::WriteOnly);
    QImageWriter writer(&sink, "PNG");
    if (!writer.write(image)) return std::unexpected(writer.errorString().toStdString());
    // Opened only once encoded, and only as a plain file: a FIFO or a link
    // named like it can neither block nor redirect the write.
    auto out = File::create_truncate(file);
    if (!out) return std::unexpected(out.error());
    return out->write_all({reinterpret_cast<const std::uint8_t*>(png.constData()), static_cast<std::size_t>(png.size())});
}

}  // namespace torvi::platform
