#include "video/mp4.hpp"

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "link/transfer.hpp"
#include "video/rec.hpp"
#include "video/video.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <system_error>

namespace torvi::mp4 {
namespace {

void be16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xFFFF);
}
void be64(Bytes& b, std::uint64_t v) {
    be32(b, static_cast<std::uint32_t>(v >> 32));
    be32(b, static_cast<std::uint32_t>(v));
}
void fourcc(Bytes& b, std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
void zeros(Bytes& b, std::size_t n) { b.insert(b.end(), n, 0); }

Bytes box(std::string_view type, const Bytes& body) {
    Bytes b;
    b.reserve(8 + body.size());
    be32(b, static_cast<std::uint32_t>(8 + body.size()));
    fourcc(b, type);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags, const Bytes& body) {
    Bytes b;
    be32(b, (static_cast<std::uint32_t>(version) << 24) | flags);
    b.insert(b.end(), body.begin(), body.end());
    return box(type, b);
}

Bytes container(std::string_view type, std::initializer_list<Bytes> children) {
    return box(type, video::concat_parts(std::span<const Bytes>(children.begin(), children.size())));
}

void matrix(Bytes& b, std::uint32_t a, std::uint32_t bb, std::uint32_t c, std::uint32_t d, std::uint32_t x,
            std::uint32_t y) {
    for (std::uint32_t v : {a, bb, 0u, c, d, 0u, x, y, 0x40000000u}) be32(b, v);
}

void rotation_matrix(Bytes& b, int rotation, std::uint32_t w, std::uint32_t h) {
    constexpr std::uint32_t one = 0x00010000, minus_one = 0xFFFF0000;
    switch (((rotation % 360) + 360) % 360) {
    case 90: matrix(b, 0, one, minus_one, 0, h << 16, 0); break;
    case 180: matrix(b, minus_one, 0, 0, minus_one, w << 16, h << 16); break;
    case 270: matrix(b, 0, minus_one, one, 0, 0, w << 16); break;
    default: matrix(b, one, 0, 0, one, 0, 0); break;
    }
}

Bytes avc1(const Mp4Writer& w) {
    Bytes avcc;
    avcc.push_back(1);
    const bool full = w.sps.size() >= 4;
    avcc.push_back(full ? w.sps[1] : 66);
    avcc.push_back(full ? w.sps[2] : 0);
    avcc.push_back(full ? w.sps[3] : 30);
    avcc.push_back(0xFF);
    avcc.push_back(0xE1);
    be16(avcc, static_cast<std::uint32_t>(w.sps.size()));
    avcc.insert(avcc.end(), w.sps.begin(), w.sps.end());
    avcc.push_back(1);
    be16(avcc, static_cast<std::uint32_t>(w.pps.size()));
    avcc.insert(avcc.end(), w.pps.begin(), w.pps.end());

    Bytes e;
    zeros(e, 6);
    be16(e, 1);
    zeros(e, 16);
    be16(e, w.width & 0xFFFF);
    be16(e, w.height & 0xFFFF);
    be32(e, 0x00480000);
    be32(e, 0x00480000);
    be32(e, 0);
    be16(e, 1);
    e.push_back(5);
    fourcc(e, "Torvi");
    zeros(e, 26);
    be16(e, 0x0018);
    be16(e, 0xFFFF);
    const Bytes avcc_box = box("avcC", avcc);
    e.insert(e.end(), avcc_box.begin(), avcc_box.end());
    return box("avc1", e);
}

Bytes sample_tables(const Mp4Writer& w) {
    Bytes stsd;
    be32(stsd, 1);
    const Bytes entry = avc1(w);
    stsd.insert(stsd.end(), entry.begin(), entry.end());

    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    for (const auto& s : w.samples) {
        if (!runs.empty() && runs.back().second == s.duration) ++runs.back().first;
        else runs.emplace_back(1, s.duration);
    }
    Bytes stts;
    be32(stts, static_cast<std::uint32_t>(runs.size()));
    for (const auto& [count, delta] : runs) {
        be32(stts, count);
        be32(stts, delta);
    }

    Bytes keys;
    std::uint32_t key_count = 0;
    for (std::size_t i = 0; i < w.samples.size(); ++i)
        if (w.samples[i].key) {
            be32(keys, static_cast<std::uint32_t>(i + 1));
            ++key_count;
        }
    Bytes stss;
    be32(stss, key_count);
    stss.insert(stss.end(), keys.begin(), keys.end());

    Bytes stsz;
    be32(stsz, 0);
    be32(stsz, static_cast<std::uint32_t>(w.samples.size()));
    for (const auto& s : w.samples) be32(stsz, s.size);

    Bytes stsc;
    for (std::uint32_t v : {1u, 1u, 1u, 1u}) be32(stsc, v);

    Bytes co64;
    be32(co64, static_cast<std::uint32_t>(w.chunk_offsets.size()));
    for (std::uint64_t off : w.chunk_offsets) be64(co64, off);

    return container("stbl", {full_box("stsd", 0, 0, stsd), full_box("stts", 0, 0, stts), full_box("stss", 0, 0, stss),
                              full_box("stsz", 0, 0, stsz), full_box("stsc", 0, 0, stsc),
                              full_box("co64", 0, 0, co64)});
}

// The journal is written only after the samples it lists are in the file.
void flush_journal(Mp4Writer& w) {
    if (w.journal && !w.journal_buffer.empty())
        if (auto written = w.journal.write_all(w.journal_buffer); !written) {
            // The file goes on; a crash from here on is repaired to this point only.
            log::append("[REC] diário de " + w.path.string() + " parou de ser gravado: " + written.error());
            w.journal.close();
        }
    w.journal_buffer.clear();
}

std::expected<void, std::string> flush(Mp4Writer& w) {
    if (w.buffer.empty()) {
        flush_journal(w);
        return {};
    }
    auto r = w.file.write_all(w.buffer);
    w.buffer.clear();
    if (r) flush_journal(w);
    return r;
}

constexpr std::string_view journal_magic = "TRJ1";
constexpr std::size_t journal_entry_size = 9;

// Written and on the disk before the file it names exists, so that a file
// of ours is never left without one. Under a name nothing holds yet: a
// journal an earlier run left (still to be repaired) or anything else there
// is never opened or emptied.
std::expected<void, std::string> open_journal(Mp4Writer& w, const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    auto path = transfer::unique_name(dir, w.path.filename().native() + ".journal");
    auto f = platform::File::create_new(path);
    if (!f) return std::unexpected(f.error());
    const std::string& name = w.path.native();
    Bytes head;
    fourcc(head, journal_magic);
    be16(head, static_cast<std::uint32_t>(std::min<std::size_t>(name.size(), 0xFFFF)));
    head.insert(head.end(), name.begin(), name.begin() + std::min<std::size_t>(name.size(), 0xFFFF));
    be32(head, w.width);
    be32(head, w.height);
    be32(head, static_cast<std::uint32_t>(((w.rotation % 360) + 360) % 360));
    for (const Bytes* set : {&w.sps, &w.pps}) {
        be16(head, static_cast<std::uint32_t>(set->size()));
        head.insert(head.end(), set->begin(), set->end());
    }
    auto written = f->write_all(head);
    if (written) written = f->sync_data();
    if (!written) {
        f->close();
        std::filesystem::remove(path, ec);
        return std::unexpected(written.error());
    }
    w.journal = std::move(*f);
    w.journal_path = std::move(path);
    return {};
}

// ftyp, then the header of an mdat whose size is written when the file is finished.
Bytes file_head() {
    Bytes head;
    be32(head, 32);
    fourcc(head, "ftyp");
    fourcc(head, "isom");
    be32(head, 0x200);
    for (auto brand : {"isom", "iso2", "avc1", "mp41"}) fourcc(head, brand);
    be32(head, 1);
    fourcc(head, "mdat");
    be64(head, 0);
    return head;
}

// Reads big-endian fields off the front of a byte view; false once short.
struct Reader {
    ByteView rest;
    bool ok = true;
    std::uint64_t take(std::size_t bytes) {
        if (rest.size() < bytes) {
            ok = false;
            rest = {};
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | rest[i];
        rest = rest.subspan(bytes);
        return v;
    }
    ByteView span(std::size_t bytes) {
        if (rest.size() < bytes) {
            ok = false;
            rest = {};
            return {};
        }
        auto v = rest.first(bytes);
        rest = rest.subspan(bytes);
        return v;
    }
};

std::expected<Bytes, std::string> read_whole(const std::filesystem::path& path) {
    auto f = platform::File::open_read_regular(path);
    if (!f) return std::unexpected(f.error());
    Bytes all;
    std::uint8_t chunk[65536];
    for (;;) {
        auto n = f->read_some(chunk);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return all;
        all.insert(all.end(), chunk, chunk + *n);
    }
}

std::expected<void, std::string> put(Mp4Writer& w, ByteView data) {
    if (w.buffer.size() + data.size() > buffer_size)
        if (auto r = flush(w); !r) return r;
    if (data.size() >= buffer_size) return w.file.write_all(data);
    w.buffer.insert(w.buffer.end(), data.begin(), data.end());
    return {};
}

std::uint8_t nal_type(ByteView nal) { return nal.empty() ? 0 : nal[0] & 0x1F; }

bool parameter_or_delimiter(std::uint8_t type) { return type == 7 || type == 8 || type == 9; }

std::expected<std::uint32_t, std::string> write_sample(Mp4Writer& w, const std::vector<ByteView>& nals) {
    std::uint64_t size = 0;
    for (ByteView nal : nals) {
        if (parameter_or_delimiter(nal_type(nal))) continue;
        const auto n = static_cast<std::uint32_t>(nal.size());
        const std::uint8_t len[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        if (auto r = put(w, len); !r) return std::unexpected(r.error());
        if (auto r = put(w, nal); !r) return std::unexpected(r.error());
        size += 4 + nal.size();
    }
    return static_cast<std::uint32_t>(size);
}

std::uint32_t sample_duration(Clock::duration gap) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(gap).count();
    const std::int64_t ticks = us <= 0 ? 0 : us * timescale / 1'000'000;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(ticks, 1, 450000));
}

}  // namespace

std::vector<ByteView> split_nal_units(ByteView s) {
    std::vector<ByteView> out;
    std::optional<std::size_t> open;
    // Start codes are found from their 01 byte, which memchr finds fast in slice data.
    for (std::size_t i = 2; i < s.size();) {
        const void* one = std::memchr(s.data() + i, 1, s.size() - i);
        if (!one) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - s.data());
        if (s[i - 1] != 0 || s[i - 2] != 0 || (open && i - 2 < *open)) {
            ++i;
            continue;
        }
        if (open) {
            std::size_t end = i - 2;
            while (end > *open && s[end - 1] == 0) --end;
            if (end > *open) out.push_back(s.subspan(*open, end - *open));
        }
        open = ++i;
    }
    if (open && *open < s.size()) out.push_back(s.subspan(*open));
    return out;
}

std::expected<Mp4Writer, std::string> create_writer(const std::filesystem::path& path, ByteView sps, ByteView pps,
                                                    std::uint32_t width, std::uint32_t height, int rotation,
                                                    const std::filesystem::path& journal_dir) {
    Mp4Writer w;
    w.path = path;
    w.sps.assign(sps.begin(), sps.end());
    w.pps.assign(pps.begin(), pps.end());
    w.width = width;
    w.height = height;
    w.rotation = rotation;
    // Its index is written only at the end: a file that no journal covers
    // would not play after a crash, so none is started.
    if (!journal_dir.empty())
        if (auto j = open_journal(w, journal_dir); !j)
            return std::unexpected(i18n::fill(no_journal, j.error()));
    // The head goes to the disk at once: an end before the first flush leaves
    // a file the next start knows for ours.
    auto file = platform::File::create_truncate(path);
    auto written = file ? file->write_all(file_head()) : std::unexpected(file.error());
    if (written) written = file->sync_data();
    if (!written) {
        w.journal.close();
        std::error_code ec;
        if (!w.journal_path.empty()) std::filesystem::remove(w.journal_path, ec);
        return std::unexpected(written.error());
    }
    w.file = std::move(*file);
    w.buffer.reserve(buffer_size);
    return w;
}

Bytes build_moov(const Mp4Writer& w, std::uint64_t duration) {
    Bytes mvhd;
    be64(mvhd, 0);
    be64(mvhd, 0);
    be32(mvhd, timescale);
    be64(mvhd, duration);
    be32(mvhd, 0x00010000);
    be16(mvhd, 0x0100);
    zeros(mvhd, 10);
    rotation_matrix(mvhd, 0, 0, 0);
    zeros(mvhd, 24);
    be32(mvhd, 2);

    Bytes tkhd;
    be64(tkhd, 0);
    be64(tkhd, 0);
    be32(tkhd, 1);
    be32(tkhd, 0);
    be64(tkhd, duration);
    zeros(tkhd, 8);
    be16(tkhd, 0);
    be16(tkhd, 0);
    be16(tkhd, 0);
    be16(tkhd, 0);
    rotation_matrix(tkhd, w.rotation, w.width, w.height);
    be32(tkhd, w.width << 16);
    be32(tkhd, w.height << 16);

    Bytes mdhd;
    be64(mdhd, 0);
    be64(mdhd, 0);
    be32(mdhd, timescale);
    be64(mdhd, duration);
    be16(mdhd, 0x55C4);
    be16(mdhd, 0);

    Bytes hdlr;
    be32(hdlr, 0);
    fourcc(hdlr, "vide");
    zeros(hdlr, 12);
    fourcc(hdlr, "Torvi");
    hdlr.push_back(0);

    Bytes vmhd;
    zeros(vmhd, 8);

    Bytes dref;
    be32(dref, 1);
    const Bytes url = full_box("url ", 0, 1, {});
    dref.insert(dref.end(), url.begin(), url.end());

    return container(
        "moov",
        {full_box("mvhd", 1, 0, mvhd),
         container("trak",
                   {full_box("tkhd", 1, 3, tkhd),
                    container("mdia", {full_box("mdhd", 1, 0, mdhd), full_box("hdlr", 0, 0, hdlr),
                                       container("minf", {full_box("vmhd", 0, 1, vmhd),
                                                          container("dinf", {full_box("dref", 0, 0, dref)}),
                                                          sample_tables(w)})})})});
}

void finish(rec::Recording& r) {
    if (!r.writer) return;
    Mp4Writer w = std::move(*r.writer);
    r.writer.reset();
    const std::uint64_t mdat_size = w.position - mdat_start;
    r.bytes_before += mdat_size;

    if (w.samples.size() == 1) w.samples.back().duration = 3000;
    else if (w.samples.size() > 1) w.samples.back().duration = std::max(1u, w.samples[w.samples.size() - 2].duration);
    std::uint64_t total = 0;
    for (const auto& s : w.samples) total += s.duration;

    auto done = [&]() -> std::expected<void, std::string> {
        const Bytes moov = build_moov(w, total);
        if (auto e = put(w, moov); !e) return e;
        if (auto e = flush(w); !e) return e;
        if (auto e = w.file.seek(mdat_start + 8); !e) return e;
        Bytes size;
        be64(size, mdat_size);
        return w.file.write_all(size);
    }();
    w.file.close();
    w.journal.close();
    if (done) {
        r.files.push_back(w.path);
        std::error_code ec;
        if (!w.journal_path.empty()) std::filesystem::remove(w.journal_path, ec);
    } else {
        r.error = done.error();
    }
}

void write_access_unit(rec::Recording& r, ByteView au, std::uint32_t width, std::uint32_t height,
                       Clock::time_point now) {
    if (width == 0 || height == 0 || r.error) return;
    const auto nals = split_nal_units(au);
    bool key = false;
    std::optional<ByteView> sps, pps;
    for (ByteView nal : nals) {
        switch (nal_type(nal)) {
        case 5: key = true; break;
        case 7: sps = nal; break;
        case 8: pps = nal; break;
        default: break;
        }
    }
    const bool sps_changed = sps && r.writer && !std::ranges::equal(*sps, r.sps);
    if (sps) r.sps.assign(sps->begin(), sps->end());
    if (pps) r.pps.assign(pps->begin(), pps->end());

    if (r.writer && key && (sps_changed || r.writer->position - mdat_start > part_limit)) {
        finish(r);
        if (r.error) return;
    }
    if (!r.writer) {
        if (!key || r.sps.empty() || r.pps.empty()) return;
        ++r.part_count;
        std::string name = r.base_name;
        name += r.part_count == 1 ? ".mp4" : " (parte " + std::to_string(r.part_count) + ").mp4";
        std::error_code ec;
        if (r.dir.empty()) ec = std::make_error_code(std::errc::no_such_file_or_directory);
        else std::filesystem::create_directories(r.dir, ec);
        if (ec) {
            r.error = ec.message();
            return;
        }
        const auto path = transfer::unique_name(r.dir, name);
        auto w = create_writer(path, r.sps, r.pps, width, height, r.rotation, r.journal_dir);
        if (!w) {
            log::append("[REC] gravação não iniciada: " + path.string() + ": " + w.error());
            r.error = w.error();
            return;
        }
        r.writer = std::move(*w);
        r.writer->flushed_at = now;
    }

    Mp4Writer& w = *r.writer;
    auto size = write_sample(w, nals);
    if (!size) {
        r.error = i18n::fill("disco: {}", size.error());
        return;
    }
    if (*size == 0) return;
    if (w.last_sample_time && !w.samples.empty()) w.samples.back().duration = sample_duration(now - *w.last_sample_time);
    w.last_sample_time = now;
    w.chunk_offsets.push_back(w.position);
    w.position += *size;
    w.samples.push_back({*size, 0, key});
    be32(w.journal_buffer, *size);
    be32(w.journal_buffer, w.samples.size() > 1 ? w.samples[w.samples.size() - 2].duration : 0);
    w.journal_buffer.push_back(key ? 1 : 0);
    // An end nobody finishes loses at most these last seconds.
    // Timed by the samples' own clock, as their durations are.
    if (now - w.flushed_at >= flush_interval) {
        w.flushed_at = now;
        if (auto e = flush(w); !e) r.error = i18n::fill("disco: {}", e.error());
    }
}

std::expected<Repaired, std::string> repair(const std::filesystem::path& journal) {
    auto text = read_whole(journal);
    if (!text) return std::unexpected(text.error());
    auto forget = [&] {
        std::error_code ec;
        std::filesystem::remove(journal, ec);
    };
    Reader in{*text};
    const ByteView magic = in.span(4);
    if (!in.ok || !std::ranges::equal(magic, journal_magic)) return std::unexpected("journal: unknown format");
    const ByteView name = in.span(static_cast<std::size_t>(in.take(2)));
    Mp4Writer w;
    w.path = std::string(name.begin(), name.end());
    w.width = static_cast<std::uint32_t>(in.take(4));
    w.height = static_cast<std::uint32_t>(in.take(4));
    w.rotation = static_cast<int>(in.take(4));
    const ByteView sps = in.span(static_cast<std::size_t>(in.take(2)));
    const ByteView pps = in.span(static_cast<std::size_t>(in.take(2)));
    if (!in.ok) return std::unexpected("journal: cut short");
    w.sps.assign(sps.begin(), sps.end());
    w.pps.assign(pps.begin(), pps.end());

    auto file = platform::File::open_in_place(w.path);
    if (!file) {
        if (platform::file_kind(w.path) != platform::FileKind::Missing) return std::unexpected(file.error());
        forget();
        return Repaired{};
    }
    std::uint8_t head[samples_start] = {};
    std::size_t got = 0;
    while (got < sizeof head) {
        auto n = file->read_some(std::span(head + got, sizeof head - got));
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        got += *n;
    }
    // Only a head exactly as this program writes it, or a first part of it
    // (an earlier version kept it in memory until the first flush), is taken
    // for a file that no picture reached.
    const Bytes ours = file_head();
    const bool our_head = std::ranges::equal(ByteView(head, got), ByteView(ours).first(got));
    auto remove_empty = [&]() -> std::expected<Repaired, std::string> {
        file->close();
        std::error_code ec;
        if (!std::filesystem::remove(w.path, ec) && ec) return std::unexpected(ec.message());
        forget();
        return Repaired{Repaired::Kind::removed, w.path};
    };
    if (got < samples_start && our_head) return remove_empty();
    Reader h{ByteView(head, got)};
    h.take(4);
    const ByteView ftyp = h.span(4);
    h.span(mdat_start - 8);
    h.take(4);
    const ByteView mdat = h.span(4);
    const std::uint64_t largesize = h.take(8);
    if (!h.ok || !std::ranges::equal(ftyp, std::string_view("ftyp")) || !std::ranges::equal(mdat, std::string_view("mdat")))
        return std::unexpected("not a recording of ours");
    if (largesize != 0) {  // finished after all
        forget();
        return Repaired{};
    }
    auto info = file->info();
    if (!info) return std::unexpected(info.error());

    while (in.rest.size() >= journal_entry_size) {
        const auto size = static_cast<std::uint32_t>(in.take(4));
        const auto previous = static_cast<std::uint32_t>(in.take(4));
        const bool key = in.take(1) != 0;
        if (!w.samples.empty()) w.samples.back().duration = previous;
        if (size == 0 || w.position + size > info->size) break;
        w.chunk_offsets.push_back(w.position);
        w.position += size;
        w.samples.push_back({size, 0, key});
    }
    if (w.samples.empty()) {
        if (our_head) return remove_empty();
        return std::unexpected("no whole picture in the file");
    }
    if (auto e = file->truncate(w.position); !e) return std::unexpected(e.error());
    if (auto e = file->seek(w.position); !e) return std::unexpected(e.error());
    w.file = std::move(*file);
    w.journal_path = journal;
    rec::Recording r;
    r.writer = std::move(w);
    finish(r);
    if (r.error) return std::unexpected(*r.error);
    return Repaired{Repaired::Kind::indexed, r.files.front()};
}

}  // namespace torvi::mp4
