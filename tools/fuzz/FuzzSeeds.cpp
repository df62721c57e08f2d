// Writes the seed corpora of the fuzz harnesses in tests/fuzz: one directory per harness under
// the directory given, one small file per seed. The seeds are the forms each reader knows, so the
// fuzzer starts from inputs that reach deep into the readers instead of finding every keyword
// itself.
//
//   fuzz_seeds <directory>

#include "game/base/GameConst.h"
#include "tools/assets/AssetFixtures.h"
#include "tools/assets/DatFixtures.h"
#include "tools/assets/SprFixtures.h"
#include "tools/gameserver/CreatureBlock.h"
#include "tools/gameserver/MapDescriptionEncoder.h"
#include "tools/gameserver/MsgBuilder.h"
#include "tools/gameserver/ThingFixture.h"
#include "tools/sound/SoundFixtures.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class SeedWriter
{
public:
    SeedWriter(const std::filesystem::path& root, const std::string& harness) : m_directory(root / harness)
    {
        std::filesystem::create_directories(m_directory);
    }

    void add(const std::string& bytes)
    {
        const auto path = m_directory / ("seed-" + std::to_string(m_count++));
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    int count() const { return m_count; }

private:
    std::filesystem::path m_directory;
    int m_count = 0;
};

void writeQmml(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "qmml_fuzzer");
    const char* texts[] = {
        "a: 1\nb:\n  c: x y\n- z\n",
        "Button < UIWidget\n  size: 10 20\n  $hover:\n    color: #ffffff\n  !text: tr('x')\n",
        "list: [a, b, c]\nnull: ~\nempty:\nplain\n",
        "t: |\n  one\n    two\n\n  three\nu: |+\n  x\n\nv: |-\n  y\n",
        "q: \"  padded  \"\nr: \"[1, 2]\"\ns: \"~\"\nt: \"a\\tb\\n\\\\c\\\"\"\n",
        "- a: b\n-\n- |\n  multi\n  line\n",
        "deep\n  deeper\n    deepest: |-\n      text\n    back: 1\n",
        "// comment\n# another\nkey: value // not a comment\n\n  \nother: 2",
        "dup: 1\ndup: 2\ndup\n  child: 3\ndup:\n  child: 4\n",
        "numbers:\n  int: -2147483648\n  float: 1.5\n  point: 1 2\n  rect: 0 0 10 20\n  color: rgba(1, 2, 3, 0.5)\n",
        "bool: true\nno: false\nhex: #11223344\nname: darkRed\n",
        "end: |+\n  last\n\n",
        "a:\n  b:\n    c:\n      d:\n        e: |\n          f\n",
        "[x, y]: odd\n- [1, , 2]\n-: colon\n",
    };
    for (const char* text : texts)
        seeds.add(text);
    // Many siblings with one repeated unique tag, past the parser's index threshold.
    std::string wide;
    for (int i = 0; i < 40; ++i)
        wide += "k" + std::to_string(i) + ": " + std::to_string(i) + "\ndup: " + std::to_string(i) + "\n";
    seeds.add(wide);
}

void writeColors(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "color_fuzzer");
    const char* texts[] = {
        "#ff0000",
        "#11223344",
        "#abc",
        "red",
        "darkRed",
        "alpha",
        "cornflowerblue",
        "transparent",
        "rgb(1, 2, 3)",
        "rgb(10%, 50%, 100%)",
        "rgba(1, 2, 3, 0.5)",
        "rgba(1, 2, 3, 50%)",
        "rgba(1, 2, 3, 128)",
        "hsl(120, 50%, 50%)",
        "hsla(240, 100%, 25%, 1e-1)",
        "rgb(-5, 300, 2147483648)",
        "red #00ff00 rgb(1,2,3) blue",
    };
    for (const char* text : texts)
        seeds.add(text);
}

void writeCasts(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "cast_fuzzer");
    const char* texts[] = {
        "0",
        "-1",
        "2147483647",
        "-2147483648",
        "99999999999999999999",
        "1.5",
        "-0.25",
        "1e5",
        "10 20",
        "1.5 -2.5",
        "1 2 3 4",
        "2147483647 0 2147483647 1",
        "0x1f",
        "ff",
        "true",
        "12px",
        "1,2,3",
        "",
    };
    for (const char* text : texts)
        seeds.add(text);
}

// A file for the stream harness: the operation bytes and then the file's bytes.
class StreamSeed
{
public:
    StreamSeed& operation(uint8_t read, uint8_t argument = 0)
    {
        m_operations.push_back(static_cast<char>(read | argument << 3));
        return *this;
    }
    StreamSeed& bytes(uint64_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            m_file.push_back(static_cast<char>(value >> (8 * i)));
        return *this;
    }
    StreamSeed& text(const std::string& text)
    {
        bytes(text.size(), 2);
        m_file += text;
        return *this;
    }
    std::string build() const { return static_cast<char>(m_operations.size()) + m_operations + m_file; }

private:
    std::string m_operations;
    std::string m_file;
};

void writeStreams(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "filestream_fuzzer");
    enum : uint8_t
    {
        U8,
        U16,
        U32,
        I16,
        I32,
        String,
        Seek,
        Read
    };
    seeds.add(StreamSeed()
                  .operation(U8)
                  .operation(U16)
                  .operation(U32)
                  .operation(I16)
                  .operation(I32)
                  .bytes(0xfe, 1)
                  .bytes(0xbeef, 2)
                  .bytes(0xdeadbeef, 4)
                  .bytes(0xfffe, 2)
                  .bytes(0xfffeee90, 4)
                  .build());
    seeds.add(StreamSeed().operation(String).operation(String).operation(U8).text("abc").text("").bytes(7, 1).build());
    seeds.add(StreamSeed().operation(String).text(std::string(8191, 'q')).build());
    seeds.add(StreamSeed().operation(String).bytes(8192, 2).build());
    seeds.add(StreamSeed().operation(String).bytes(10, 2).bytes(0x41, 1).build());
    seeds.add(StreamSeed().operation(U32).bytes(0x010203, 3).build());
    seeds.add(
        StreamSeed().operation(Seek, 31).operation(U8).operation(Seek, 0).operation(U16).bytes(0x1234, 2).build());
    seeds.add(StreamSeed().operation(Read, 3).operation(Read, 31).operation(U8).bytes(0x0102030405060708, 8).build());
}

} // namespace

void writeCss(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "css_fuzzer");
    const char* texts[] = {
        "a, b:hover { color: Red !IMPORTANT; --Gap: 4px }",
        "@media (max-width: 10px) { .x:not(:focus, .y) { width: 1px } } .y {}",
        "@import url(a.css); a /* c */ { border: 1px rgb(0, 0, 0) solid !important }",
        "li:Nth-Child(2n+1):hover > a[title=':hover'], :is(b:checked, c) ~ d::before { content: 'x;y' }",
        "a { w: 1px); c: d } ; b { x: '}' } @font-face { font-family: x } e:where(:not(:is(:active))) {}",
        "@supports x { @media y { p:has(> i:disabled) { border: none; margin: 0 auto } } }",
    };
    for (const char* text : texts)
        seeds.add(text);
}

void writeSelectors(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "selector_fuzzer");
    const char* texts[] = {
        "div > p.a, #list li:nth-child(2n+1)",
        "p + p ~ ul li:not(.x, [checked])",
        ":has(> li) :scope [title~=y], [lang|=en] *",
        "ul li:nth-last-of-type(-n+2):first-child:empty",
        "p :nodes, :is(b, i):where(.a), div [data-x^=a]",
        "input:disabled, li:enabled:checked, section:empty:only-child",
    };
    for (const char* text : texts)
        seeds.add(text);
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Small documents with every construct the HTML parser knows, and large ones shaped to reach each
// scan that could turn quadratic (references without ";", deferred scripts, long lists, deep
// nesting, implicit closing, unterminated constructs).
void writeHtml(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "html_fuzzer");
    const char* texts[] = {
        ("<!DOCTYPE html><html><head><title>T &amp; t</title><style>p{}</style></head>"
         "<body><div id=a class='x y'>Hello {{ name }}!<br><img src=a.png/></div></body></html>"),
        "<p>one<p>two<ul><li>a<li>b</ul><dl><dt>a<dd>b</dl><table><tr><td>a<tr><th>b</table>",
        "<select><optgroup><option>A<option>B</select><textarea>a &lt;b&gt;</textarea>",
        "<div><script>if (a<b) f();</script><p><style>x</style></p></div><SCRIPT>y</SCRIPT>",
        "a < b <a href=/x @click=go :v=\"1\" *for='i' x=&quot;>&#65;&#x1F600;&#xD800;&#-1;&# 66;</a>",
        "<!-- c --><!x><!--><!</div></><div/>x{{a}}{{ }}{{b&#125;&#125;",
    };
    for (const char* text : texts)
        seeds.add(text);
    seeds.add(repeated("&", 20000) + ";");
    seeds.add(repeated("&#", 10000) + "&amp;");
    seeds.add("<div>" + repeated("<script>s</script>", 3000));
    seeds.add("<ul>" + repeated("<li class=a id=b>x", 4000));
    seeds.add(repeated("<div>", 10000));
    seeds.add(repeated("<p><b>", 5000) + repeated("</p>", 5000));
    seeds.add(repeated("<td><tr><option><optgroup>", 3000));
    seeds.add(repeated("{{", 10000) + repeated("}}", 10000));
    seeds.add("<a b='" + repeated("x=y ", 5000));
    seeds.add(repeated("<!--", 5000) + repeated("<script>", 3000));
}

// The first byte of a frame seed picks the layout, the switches and the mode (see FrameFuzzer.cpp).
void writeFrames(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "frame_fuzzer");
    const auto adler = [](const std::string& bytes) {
        uint32_t a = 1, b = 0;
        for (const unsigned char c : bytes) {
            a = (a + c) % 65521;
            b = (b + a) % 65521;
        }
        return b << 16 | a;
    };
    const auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const std::string payload = "\x0Ahello frame";
    // Plain frames below 1405, without and with the checksum.
    seeds.add(std::string("\x00", 1) + char(payload.size()) + '\0' + payload);
    seeds.add(std::string("\x01", 1) + char(payload.size() + 4) + '\0' + u32(adler(payload)) + payload);
    // A sequenced frame marked compressed, holding a stored (uncompressed) deflate block.
    const std::string stored = std::string("\x01\x05\x00\xFA\xFF", 5) + "hello";
    seeds.add(std::string("\x02", 1) + char(stored.size() + 4) + '\0' + u32(0x80000000u) + stored);
    // From 1405: a block body {padding count; payload; padding} behind the word.
    std::string block = std::string(1, char(7 - payload.size() % 8)) + payload;
    block.append(size_t(7 - payload.size() % 8), '\0');
    seeds.add(std::string("\x09", 1) + char(block.size() / 8) + '\0' + u32(adler(block)) + block);
    // Message scripts and round trips of every switch combination.
    seeds.add(std::string("\x10\x04\x00"
                          "abcd\x01\x02\x05\x02\x00\x00\x00\x80",
                          15));
    for (int switches = 0; switches < 16; ++switches)
        seeds.add(std::string(1, char(0x20 | switches)) + payload);
}

// Small PNG and APNG files of every colour type, plain and interlaced, and a short animation.
void writePngs(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "png_fuzzer");
    const auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        return be32(uint32_t(data.size())) + typed +
               be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    const auto deflated = [](const std::string& raw) {
        uLongf size = compressBound(uLong(raw.size()));
        std::string out(size, '\0');
        compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                 uLong(raw.size()));
        out.resize(size);
        return out;
    };
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const auto header = [&](uint32_t w, uint32_t h, int depth, int type, int interlace) {
        return signature +
               chunk("IHDR", be32(w) + be32(h) + std::string{char(depth), char(type), 0, 0, char(interlace)});
    };
    // Rows of varied bytes under every filter type.
    const auto rows = [](uint32_t count, uint32_t bytes) {
        std::string raw;
        for (uint32_t r = 0; r < count; ++r) {
            raw += char(r % 5);
            for (uint32_t i = 0; i < bytes; ++i)
                raw += char(r * 31 + i * 7);
        }
        return raw;
    };
    const std::vector<std::pair<int, int>> forms = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16},
                                                    {3, 1}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const auto& [type, depth] : forms) {
        const int channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
        const uint32_t bytes = (4 * channels * depth + 7) / 8;
        std::string extra;
        if (type == 3)
            extra = chunk("PLTE", "abcdefghijkl") + chunk("tRNS", "\x10\x80");
        else if (type == 0 || type == 2)
            extra = chunk("tRNS", std::string(type == 0 ? 2 : 6, '\1'));
        seeds.add(header(4, 3, depth, type, 0) + extra + chunk("IDAT", deflated(rows(3, bytes))) + chunk("IEND", ""));
    }
    // Interlaced 9 x 9 RGBA: the rows of all seven passes, one pass after the other.
    std::string passes;
    const uint32_t starts[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& p : starts) {
        const uint32_t w = (9 - p[0] + p[2] - 1) / p[2], h = (9 - p[1] + p[3] - 1) / p[3];
        passes += rows(h, w * 4);
    }
    seeds.add(header(9, 9, 8, 6, 1) + chunk("IDAT", deflated(passes)) + chunk("IEND", ""));
    // A three-frame animation: full first frame, then a blended and a disposed sub-rectangle.
    const auto fctl = [&](uint32_t seq, uint32_t w, uint32_t h, uint32_t x, uint32_t y, char dispose, char blend) {
        return chunk("fcTL",
                     be32(seq) + be32(w) + be32(h) + be32(x) + be32(y) + std::string{0, 1, 0, 10, dispose, blend});
    };
    seeds.add(header(4, 4, 8, 6, 0) + chunk("acTL", be32(3) + be32(0)) + fctl(0, 4, 4, 0, 0, 2, 0) +
              chunk("IDAT", deflated(rows(4, 16))) + fctl(1, 2, 2, 1, 1, 1, 1) +
              chunk("fdAT", be32(2) + deflated(rows(2, 8))) + fctl(3, 3, 1, 0, 3, 2, 1) +
              chunk("fdAT", be32(4) + deflated(rows(1, 12))) + chunk("IEND", ""));
}

// Short Vorbis files of both channel counts, one with a hole in its pages, a chained one whose second
// link changes the channels, one whose last page claims far more samples than it holds, and the
// refusals.
void writeSounds(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "sound_fuzzer");
    seeds.add(soundfixtures::encodeTone(1, 8000, 1500));
    seeds.add(soundfixtures::encodeTone(2, 8000, 1500));
    seeds.add(soundfixtures::withPageGap(soundfixtures::encodeTone(1, 8000, 6000)));
    seeds.add(soundfixtures::encodeTone(1, 8000, 1500) + soundfixtures::encodeTone(2, 8000, 1500, 2));
    seeds.add(soundfixtures::withLastGranule(soundfixtures::encodeTone(2, 8000, 30000), int64_t{1} << 40));
    // A small stream written field by field, its one codebook and floor easy to reach.
    seeds.add(soundfixtures::handWrittenVorbis({2, 1, 3, 4, 4}, 2));
    seeds.add(soundfixtures::oggPageWithoutVorbis());
    seeds.add(soundfixtures::waveFile());
    seeds.add("OggS");
}

// Catalogue indexes, a zero byte, then a sounds file: hand-encoded protobuf records (a sound with
// an id and a file name, a music template, a numeric effect with a random list) and a broken one.
void writeSoundCatalogues(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "sound_catalogue_fuzzer");
    const std::string index = R"([{"type": "sounds", "file": "a.dat"}])";
    const std::string sound("\x0a\x07\x08\x07\x12\x03x.o", 9);
    const std::string music("\x2a\x06\x08\x01\x10\x02\x18\x03", 8);
    const std::string numeric("\x12\x0a\x08\x05\x10\x0c\x32\x04\x08\x01\x08\x02", 12);
    seeds.add(index + '\0' + sound + music + numeric);
    seeds.add(R"({"b": {"type": "sounds", "file": "a.dat"}, "a": {"type": "other"}})" + std::string(1, '\0') + sound);
    seeds.add(index + '\0' + std::string("\x0a\x05\x08", 3));
    seeds.add("null");
    seeds.add(R"([{"type": "sounds", "file": 4}, 3])");
}

// Sprite sheets of plain colours (they compress to a few hundred bytes), magenta among them.
void writeSpriteSheets(const std::filesystem::path& root)
{
    using namespace assetfixtures;
    SeedWriter seeds(root, "sprite_sheet_fuzzer");
    seeds.add(sheetOf([](int, int) -> Rgba { return {255, 0, 255, 255}; }));
    seeds.add(sheetFile(rawLzma(sheetBitmap([](int x, int y) -> Rgba { return {uint8_t(x / 64 * 40), uint8_t(y / 64 * 40), 7, 255}; })), 4));
    seeds.add(sheetFile(rawLzma(std::string(200, 'B'))));
}

// Catalogues: the index, a zero byte, the appearances file "a.dat".
void writeAppearancesCatalogues(const std::filesystem::path& root)
{
    using namespace assetfixtures;
    SeedWriter seeds(root, "appearances_catalogue_fuzzer");
    const std::string index = "[" + appearancesEntry("a.dat") + ", " + spriteEntry("s.lzma", 3, 1, 100) + "]";
    seeds.add(index + '\0' +
              appearancesFromText("object { id: 3 flags { bank { waypoints: 1 } market { name: \"m\" } npcsaledata { name: \"n\" } } "
                                  "frame_group { fixed_frame_group: FIXED_FRAME_GROUP_OBJECT_INITIAL sprite_info { "
                                  "pattern_width: 1 pattern_height: 1 pattern_depth: 1 layers: 1 sprite_id: 5 sprite_id: 6 "
                                  "animation { sprite_phase { duration_min: 1 duration_max: 2 } sprite_phase { } } } } } "
                                  "outfit { id: 1 } effect { id: 2 } missile { id: 1 }"));
    seeds.add(R"({"b": {"type": "appearances", "file": "a.dat"}, "a": {"type": "staticdata"}})" + std::string(1, '\0'));
    seeds.add(R"([{"type": "sprite", "file": 4}, 3])");
    // Sheet numbers at and beyond the edges of 32 bits, fractions and exponents.
    for (const char* numbers : {R"("spritetype": 0, "firstspriteid": 2147483647, "lastspriteid": 2147483647)",
                                R"("spritetype": 1e300, "firstspriteid": -1e300, "lastspriteid": 1.5)",
                                R"("spritetype": -2147483648, "firstspriteid": -2147483649, "lastspriteid": 18446744073709551615)",
                                R"("spritetype": 35.99, "firstspriteid": 2147483646, "lastspriteid": 2147483646)"})
        seeds.add(std::string(R"([{"type": "sprite", "file": "s.lzma", )") + numbers + "}, " + appearancesEntry("a.dat") +
                  "]" + '\0');
}

// Thing-type files: two bytes of client version, a byte of layout features, the file.
void writeDats(const std::filesystem::path& root)
{
    using namespace datfixtures;
    SeedWriter seeds(root, "dat_fuzzer");
    const auto seed = [&seeds](const Layout& layout, const std::string& file) {
        const uint8_t features = (layout.outfitFrameGroups ? 1 : 0) | (layout.timedAnimationPhases ? 2 : 0) |
                                 (layout.spriteIdU32 ? 4 : 0);
        seeds.add(u16(layout.clientVersion) + u8(features) + file);
    };
    Dat dat;
    Record item;
    item.attributes = {{0, u16(100)}, {22, u16(3) + u16(215)}, {34, u16(1) + u16(2) + u16(3) + text("m") + u16(0) + u16(1)},
                       {25, u16(8) + u16(8)}, {35, u16(2)}};
    item.groups[0].width = 2;
    item.groups[0].phases = 3;
    item.groups[0].animation = {1, -1, -1, {{10, 20}, {30, 40}, {50, 60}}};
    FrameGroup idle;
    FrameGroup moving;
    moving.type = 1;
    moving.width = 2;
    moving.height = 2;
    moving.phases = 2;
    Record outfit;
    outfit.groups = {idle, moving};
    dat.records = {std::vector<Record>{item, Record{}}, std::vector<Record>{outfit}, std::vector<Record>{Record{}},
                   std::vector<Record>{Record{}}};
    seed(Layout{1098, true, true, true}, write(dat, Layout{1098, true, true, true}));
    seed(Layout{1098}, write(dat, Layout{1098}));
    seed(Layout{800}, write(dat, Layout{800}));
    seed(Layout{750}, write(dat, Layout{750}));
    seed(Layout{1098}, generated(30, Layout{1098}, 2));
}

// Sprite files: a byte of form (bit 0 cwm, bit 1 RGBA, bit 2 32-bit count, bit 3 one stream per
// thread), the file.
void writeSprs(const std::filesystem::path& root)
{
    using namespace sprfixtures;
    SeedWriter seeds(root, "spr_fuzzer");
    const std::string sprites = spr(1, {opaqueSprite(64), std::nullopt, runs({{100, {{1, 2, 3, 255}, {4, 5, 6, 255}}}, {3, {}}})});
    seeds.add(std::string(1, '\0') + sprites);
    seeds.add(std::string(1, '\x08') + sprites);
    seeds.add(std::string(1, '\x06') + spr(2, {runs({{0, {{1, 2, 3, 128}}}}, true)}, true));
    seeds.add(std::string(1, '\x01') + cwm(3, {{"1.png", png(4, 4, {9, 9, 9, 255})}, {"2x.png", "no png"}, {"x", ""}}));
    seeds.add(std::string(1, '\x09') + cwm(1, {{"1.png", png(2, 2, {9, 9, 9, 255})}}, 2));
}

// Answer heads for the HTTP head harness: the first byte is the read size.
void writeHttpHeads(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "http_head_fuzzer");
    seeds.add("\x07HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    seeds.add("\x01HTTP/1.1 404 Not Found\r\nX-Content-Length: -12\r\nServer: x\r\n\r\n");
    seeds.add("\x3FHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n0\r\n\r\n");
    seeds.add("\x02HTTP/1.0 200 OK\r\nContent-Length:   +18446744073709551616\r\n\r\n");
    seeds.add("\x05ICY 200 OK\r\ncontent-length: 3\r\n\r\r\n\r\n");
}

// Server frames and answer heads for the WebSocket harness: the first byte picks the mode.
void writeWebsocket(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "websocket_fuzzer");
    const auto raw = [](std::initializer_list<int> values) {
        std::string bytes;
        for (int value : values)
            bytes += static_cast<char>(value);
        return bytes;
    };
    seeds.add(raw({0x00, 0x81, 0x05}) + "hello" + raw({0x89, 0x00, 0x01, 0x02}) + "ab" + raw({0x80, 0x02}) + "cd");
    seeds.add(raw({0x00, 0x82, 0x7E, 0x00, 0x05}) + "abcde" + raw({0x81, 0x85, 0x01, 0x02, 0x03, 0x04}) + "iiiii");
    seeds.add(raw({0x00, 0x81, 0x7F, 0x80, 0, 0, 0, 0, 0, 0, 0x01}));
    seeds.add("\x01HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
    seeds.add("\x02upgrade: WebSocket\r\nconnection:upgrade\r\nX: y");
}

void writeStyles(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "style_fuzzer");
    const char* texts[] = {
        "Button\n  color: #ff0000\n  opacity: 0.5\n  $on:\n    color: blue\n  $!on checked:\n    opacity: 2\n",
        "Panel\n  border: 2 red\n  margin: 1 auto\n  padding: 1 2 3\n  text-draw-order: 9\n  rotation: 30\n",
        "Panel\n  anchors.left: parent.left\n  anchors.fill: parent\n  anchors.centerIn: none\n",
        "Panel\n  layout: verticalBox\n  layout:\n    type: grid\n    cell-size: 10 10\n",
        "Panel\n  size: 10 10\n  min-size: 20 20\n  max-width: 5\n  pos: 3 4\n  rect: 0 0 2 2\n",
        "Label\n  text-align: top left\n  text-offset: 1 1\n  word-break: break-all\n  hyphens: auto\n",
        "Panel\n  on: true\n  $on:\n    on: false\n  $:\n    checked: true\n  $checked:\n    visible: false\n",
        "Panel\n  background-offset: 2 2\n  background-size: 4 4\n  icon-rect: 1 1 2 2\n  icon-align: center\n",
        // CSS layout keys; a first byte that is odd makes the widgets HTML elements in a flex container.
        "Panel\n  display: Inline-Flex\n  flex-flow: wrap column\n  gap: 4px\n  order: -2\n  flex-grow: 1.5\n"
        "  flex-basis: 50%\n  overflow: hidden\n  position: absolute\n  float: left\n  clear: both\n",
        "Item\n  align-self: center\n  flex-shrink: nan\n  flex: 1 0 auto\n  justify-items: end\n  top: 10px\n"
        "  $on:\n    flex-grow: -3\n    order: 3x\n  $checked:\n    display: inline block\n",
        "12px",
        " AUTO\t",
    };
    for (const char* text : texts)
        seeds.add(text);
}

// Minimap cache files: the header, block records of zlib-compressed squares, the end marker.
void writeQmmms(const std::filesystem::path& root)
{
    using datfixtures::u16;
    SeedWriter seeds(root, "qmmm_fuzzer");
    const auto header = [](uint16_t version) {
        return "QMMM" + u16(22) + u16(version) + std::string(4, '\0') + u16(8) + "QMMM 1.0";
    };
    const auto record = [](uint16_t x, uint16_t y, uint8_t z, uint8_t color) {
        std::string squares;
        for (int i = 0; i < 4096; ++i)
            squares += std::string{char(i % 7 == 0 ? 1 : 0), char(i % 7 == 0 ? color : 255), char(10)};
        std::string packed(compressBound(uLong(squares.size())), '\0');
        uLongf length = packed.size();
        compress2(reinterpret_cast<Bytef*>(packed.data()), &length, reinterpret_cast<const Bytef*>(squares.data()),
                  uLong(squares.size()), 3);
        packed.resize(length);
        return u16(x) + u16(y) + char(z) + u16(uint16_t(length)) + packed;
    };
    const std::string end = u16(0xFFFF) + u16(0xFFFF) + char(0xFF);
    seeds.add(header(1) + end);
    seeds.add(header(1) + record(1024, 2048, 7, 86) + end);
    seeds.add(header(1) + record(0, 0, 0, 215) + record(65472, 65472, 15, 12) + record(0, 0, 0, 40) + end);
    seeds.add(header(2) + record(64, 64, 7, 1) + end);
    seeds.add(header(1) + record(64, 64, 7, 1));
}

// Map descriptions and creature blocks of the test server's encoder, written around the world the
// harness puts on the map before each packet: the local player 0x10000001 at (100, 100, 7) and the
// monster 0x40000001 east of it, both known; a new creature, one that makes the client forget the
// monster, and a turn. Each layout is written once without switches and once with the creature and
// tile switches of its version on, so that the readers' optional fields are reached from the start.
// One packet of a protocol-game seed: its u16 length, the clock steps of 50 ms after it, its bytes.
std::string protocolGameFrame(const std::string& packet, uint8_t clockSteps = 0)
{
    if (packet.size() > 0xFFFF)
        throw std::invalid_argument("a protocol-game packet holds at most 65535 bytes");
    return std::string{static_cast<char>(packet.size() & 0xFF), static_cast<char>(packet.size() >> 8),
                       static_cast<char>(clockSteps)} +
           packet;
}

void writeProtocolGameMaps(SeedWriter& seeds)
{
    using gameserver::CreatureBlock;
    using gameserver::CreatureLayout;
    using gameserver::MapDescriptionEncoder;
    using gameserver::MapPosition;
    using gameserver::MapThing;
    using gameserver::MsgBuilder;
    using Feature = Qmr::GameFeature;

    const gameserver::ThingFixture fixture(1098);
    const uint16_t ground = fixture.itemWith(ThingAttr::Ground);
    const uint16_t stackable = fixture.itemWith(ThingAttr::Stackable);
    const uint16_t plain = 20000;
    const MapPosition centre{100, 100, 7};
    constexpr uint32_t playerId = 0x10000001;
    constexpr uint32_t monsterId = 0x40000001;

    struct Layout
    {
        uint8_t versionIndex; // into the harness's version table
        uint16_t version;
        std::vector<Feature> features;
    };
    const std::vector<Feature> creatureFeatures = {
        Feature::OutfitLookTypeU16,    Feature::OutfitAddonsByte, Feature::OutfitMount,
        Feature::CreatureTypeAndMark,  Feature::CreatureIconByte, Feature::CreatureEmblemByte,
        Feature::CreatureShader,       Feature::CreatureAttachedEffects};
    std::vector<Layout> layouts = {{0, 740, {}}, {8, 1053, {}}, {13, 1280, {}}, {14, 1281, {}}};
    for (const auto& [index, version] : std::vector<std::pair<uint8_t, uint16_t>>{{8, 1053}, {14, 1281}, {23, 1405}}) {
        std::vector<Feature> features = creatureFeatures;
        // Up to 1280 the type-and-mark switch also gives every item a mark byte, which the encoder's
        // items do not carry.
        if (version <= 1280)
            std::erase(features, Feature::CreatureTypeAndMark);
        features.push_back(Feature::TileEnvironmentValue);
        features.push_back(Feature::MapSlicePosition);
        if (version >= 1281)
            features.push_back(Feature::OutfitExtras);
        layouts.push_back({index, version, features});
    }

    for (const Layout& layout : layouts) {
        std::string switches(16, '\0');
        CreatureLayout creatures;
        creatures.clientVersion = layout.version;
        MapDescriptionEncoder world;
        for (const Feature feature : layout.features) {
            const auto bit = static_cast<int>(feature);
            switches[size_t(bit / 8)] = static_cast<char>(switches[size_t(bit / 8)] | (1 << (bit % 8)));
            switch (feature) {
            case Feature::OutfitLookTypeU16: creatures.outfitLookTypeU16 = true; break;
            case Feature::OutfitAddonsByte: creatures.outfitAddonsByte = true; break;
            case Feature::OutfitMount: creatures.outfitMount = true; break;
            case Feature::OutfitExtras: creatures.outfitExtras = true; break;
            case Feature::CreatureTypeAndMark: creatures.typeAndMark = true; break;
            case Feature::CreatureIconByte: creatures.iconByte = true; break;
            case Feature::CreatureEmblemByte: creatures.emblemByte = true; break;
            case Feature::CreatureShader: creatures.shader = true; break;
            case Feature::CreatureAttachedEffects: creatures.attachedEffects = true; break;
            case Feature::TileEnvironmentValue: world.setEnvironmentValue(true, 3); break;
            case Feature::MapSlicePosition: world.setSlicePosition(true); break;
            default: break;
            }
        }
        const auto text = [](const MsgBuilder& packet) {
            const gameserver::Bytes& bytes = packet.build();
            return std::string(bytes.begin(), bytes.end());
        };
        const auto seed = [&](const MsgBuilder& packet) {
            seeds.add(std::string(1, static_cast<char>(layout.versionIndex)) + switches + protocolGameFrame(text(packet)));
        };

        CreatureBlock player;
        player.marker = CreatureBlock::Known;
        player.id = playerId;
        player.lookType = 3;
        player.mount = 2;
        player.attachedEffects = {1, 2};
        CreatureBlock monster;
        monster.marker = CreatureBlock::Known;
        monster.id = monsterId;
        monster.mark = 215;
        CreatureBlock newcomer;
        newcomer.id = 0x40000002;
        newcomer.type = 3;
        newcomer.masterId = playerId;
        newcomer.name = "rat";
        newcomer.icon = 1;
        newcomer.shaderName = "outline";
        CreatureBlock replacing;
        replacing.removeId = monsterId;
        replacing.id = 0x40000003;
        replacing.type = 1;
        replacing.name = "wolf";
        replacing.lookType = 0;
        replacing.lookTypeEx = plain;
        CreatureBlock turn;
        turn.marker = CreatureBlock::Turn;
        turn.id = monsterId;
        turn.direction = 1;

        // The view: grounds around the centre, a stack and the player in the middle, the known
        // monster east, the newcomers south and west, items on the floors above and below.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy)
                world.setTile({uint16_t(100 + dx), uint16_t(100 + dy), 7}, {MapThing::item(ground)});
        }
        world.setTile(centre, {MapThing::item(ground), MapThing::item(stackable, 3), MapThing::item(plain),
                               MapThing::creature(player.encode(creatures))});
        world.setTile({101, 100, 7}, {MapThing::item(ground), MapThing::creature(monster.encode(creatures))});
        world.setTile({100, 101, 7}, {MapThing::item(ground), MapThing::creature(newcomer.encode(creatures))});
        world.setTile({99, 100, 7}, {MapThing::item(ground), MapThing::creature(replacing.encode(creatures))});
        world.setTile({95, 96, 6}, {MapThing::item(ground), MapThing::item(plain)});
        world.setTile({103, 102, 8}, {MapThing::item(ground)});
        // The rows and columns the slices bring into view, and a turn among them.
        world.setTile({95, 93, 7}, {MapThing::item(ground), MapThing::creature(turn.encode(creatures))});
        world.setTile({110, 95, 7}, {MapThing::item(ground), MapThing::item(stackable, 1)});
        world.setTile({104, 107, 7}, {MapThing::item(ground)});
        world.setTile({91, 101, 7}, {MapThing::item(plain)});

        MsgBuilder view;
        world.mapDescription(view, centre);
        seed(view);
        // A walk around the block: north, east, south, west, each slice from the centre before it.
        MsgBuilder slices;
        world.moveNorth(slices, centre);
        world.moveEast(slices, {100, 99, 7});
        world.moveSouth(slices, {101, 99, 7});
        world.moveWest(slices, {101, 100, 7});
        seed(slices);
        // Up to the floor above, back down, one floor described, then down under the surface.
        MsgBuilder floors;
        world.floorChangeUp(floors, centre);
        world.floorChangeDown(floors, {101, 101, 6});
        world.floorDescription(floors, centre, 6);
        world.floorChangeDown(floors, centre);
        seed(floors);
        // The same as one session in several packets, the clock moving on between them: the view,
        // each slice after a step's time, the floors after a second.
        MsgBuilder north;
        world.moveNorth(north, centre);
        MsgBuilder east;
        world.moveEast(east, {100, 99, 7});
        seeds.add(std::string(1, static_cast<char>(layout.versionIndex)) + switches + protocolGameFrame(text(view), 4) +
                  protocolGameFrame(text(north), 4) + protocolGameFrame(text(east), 20) +
                  protocolGameFrame(text(floors), 0));
    }
}

// A protocol-game seed: the version selector, the 16 bytes of feature switches, then packets, each
// framed by protocolGameFrame (see ProtocolGameFuzzer.cpp).
void writeProtocolGame(const std::filesystem::path& root)
{
    SeedWriter seeds(root, "protocol_game_fuzzer");
    const std::string noFeatures(16, '\0');
    const auto seed = [&](uint8_t version, const std::string& packet) {
        seeds.add(std::string(1, static_cast<char>(version)) + noFeatures + protocolGameFrame(packet));
    };
    // Login answer (player id, beat, bug flag, two version bytes), then enter game.
    seed(11, std::string("\x0A\x07\x00\x00\x00\x32\x00\x01\x00\x00\x0F", 11));
    // Ping, an unhandled opcode, a message that is never read.
    seed(0, std::string("\x1E\x74\xA0", 3));
    // GM actions at 850 (20 flags), the login queue, a server error, an extended opcode.
    seed(5, "\x0B" + std::string(20, '\x01') + std::string("\x16\x02\x00hi\x05\xED\x01\x02\x00no\x32\x07\x01\x00x", 17));
    // The challenge at 1405 (its extra byte), answered with a login.
    seed(23, std::string("\x1F\x01\x02\x03\x04\x05\x06", 7));

    // Messages with items, written with the thing-type file's payload pieces; item 20000 is a plain
    // item of the harness's catalogue (its id alone).
    using datfixtures::text;
    using datfixtures::u16;
    using datfixtures::u32;
    using datfixtures::u8;
    const std::string item = u16(20000);
    // At 1053: container 3 opened with one item, an item added, updated and removed, the window
    // closed; an equipment slot, item descriptions and inventory counts.
    seed(8, u8(0x6E) + u8(3) + item + text("bag") + u8(8) + u8(1) + u8(1) + item + u8(0x70) + u8(3) + item + u8(0x71) +
                u8(3) + u8(0) + item + u8(0x72) + u8(3) + u8(0) + u8(0x6F) + u8(3) + u8(0x78) + u8(3) + item +
                u8(0xF4) + u8(1) + item + u8(1) + text("hi") + u8(0xF5) + u16(2) + item + u8(1) + u16(5) + item +
                u8(1) + u16(7));
    // At 1053: both trade offers, the NPC goods and the player's goods with a u64 money value.
    seed(8, u8(0x7D) + text("ann") + u8(1) + item + u8(0x7E) + text("bob") + u8(1) + item + u8(0x7A) + u16(1) + item +
                u8(1) + text("chair") + u32(1) + u32(2) + u32(3) + u8(0x7B) + u32(2) + u32(0) + u8(1) + item + u8(5));
    // The outfit window: a range of look types at 1053; at 1334 the spare bytes of an outfit without
    // a mount and the three after the lists.
    const std::string outfit = u8(0xC8) + u8(1) + u8(1) + u8(2) + u8(3) + u8(4);
    seed(8, outfit + u8(128) + u8(134));
    seed(21, outfit + u32(0) + u16(0) + u8(10) + u8(20) + u8(0) + u8(0) + u8(0));

    // World changes. At 1200 (single effects, marks with the permanent byte, creature marks and
    // trappers): a thing transformed, removed and moved by tile and by creature id, an effect, a
    // missile, an animated text, the light, the map shader, an automap flag, then the properties
    // of creature 7 (the login's player) and of an unknown one, with the creature data kinds.
    const std::string at = u16(100) + u16(100) + u8(7);
    const std::string player = u32(7);
    seed(12, u8(0x6B) + at + u8(0) + item + u8(0x6C) + at + u8(1) + u8(0x6D) + at + u8(0) + u16(101) + u16(100) +
                 u8(7) + u8(0x6D) + u16(0xFFFF) + player + at + u8(0x83) + at + u8(3) + u8(0x85) + at + u16(103) +
                 u16(98) + u8(7) + u8(4) + u8(0x84) + at + u8(215) + text("100") + u8(0x82) + u8(200) + u8(215) +
                 u8(0x37) + text("Map - Party") + u8(0xDD) + at + u8(2) + text("cave"));
    seed(12, std::string("\x0A\x07\x00\x00\x00\x32\x00\x01\x00\x00\x0F", 11) + u8(0x8E) + player + u8(3) +
                 u8(1) + u8(2) + u8(3) + u8(4) + u8(0x8F) + player + u16(200) + u16(220) + u8(0x90) + player + u8(1) +
                 u8(0x91) + player + u8(2) + u8(0x95) + player + u8(1) + u8(0x93) + player + u8(0) + u8(5) + u8(0x86) +
                 player + u8(9) + u8(0x34) + player + u16(1) + u8(0x36) + player + text("Outfit - Ghost") + u8(0x94) +
                 player + u16(3) + u8(0x87) + u8(9) + std::string(36, '\x01') + u8(0x8B) + u32(9) + u8(12) + u8(1) +
                 u8(0x8B) + u32(9) + u8(14) + u8(1) + u8(1) + u8(1) + u16(1) + u8(0x8B) + u32(9) + u8(5) + u8(0x8B) +
                 player + u8(0) + u16(0x62) + player + u8(100));
    // At 1281 the effect list with every entry type; at 1320 an effect removed; at 1058 the speed
    // alone and a mark without the permanent byte; at 750 the single effect one higher.
    seed(14, u8(0x83) + at + u8(3) + u8(10) + u8(4) + u8(20) + u8(2) + u8(254) + u8(5) + u8(3) + u8(1) + u8(1) +
                 u8(1) + u8(9) + u8(2) + u8(9) + u8(6) + u8(1) + u16(1) + u8(7) + u8(1) + u8(1) + u16(1) + u8(200) +
                 u8(3) + u8(0) + u8(0));
    seed(18, u8(0x84) + at + u8(7) + u8(0x84) + at + u8(0));
    seed(11, u8(0x8F) + player + u16(220) + u8(0x93) + player + u8(12));
    seed(1, u8(0x83) + at + u8(4) + u8(0x85) + at + at + u8(0));
    // Either side of the effect list (1202, 1203) and of the mark's permanent byte (1075, 1076).
    seed(33, u8(0x83) + at + u8(4) + u8(0x83) + at + u8(0));
    seed(34, u8(0x83) + at + u8(3) + u8(0) + u8(3) + u8(7) + u8(0));
    seed(31, u8(0x93) + player + u8(255));
    seed(32, u8(0x93) + player + u8(1) + u8(255) + u8(0x8F) + player + u16(0) + u16(100));
    // At 1200 as one session of several packets with the clock moving on: a missile and a rising
    // text in flight, a second text 100 ms later that may join it, then after two seconds more of
    // each and a thing moved.
    seeds.add(std::string(1, '\x0C') + noFeatures +
              protocolGameFrame(u8(0x85) + at + u16(103) + u16(98) + u8(7) + u8(4) + u8(0x84) + at + u8(215) +
                                    text("100"),
                                2) +
              protocolGameFrame(u8(0x84) + at + u8(215) + text("25"), 40) +
              protocolGameFrame(u8(0x85) + at + at + u8(0) + u8(0x84) + at + u8(180) + text("x") + u8(0x6D) + at +
                                    u8(0) + u16(101) + u16(100) + u8(7),
                                0));

    // The dispatch's own messages and the player's statistics, some under feature switches.
    const auto seedWith = [&](uint8_t version, std::initializer_list<Qmr::GameFeature> features,
                              const std::string& packet) {
        std::string switches(16, '\0');
        for (const Qmr::GameFeature feature : features) {
            const auto bit = static_cast<unsigned>(feature);
            switches[bit / 8] = static_cast<char>(switches[bit / 8] | (1 << (bit % 8)));
        }
        seeds.add(std::string(1, static_cast<char>(version)) + switches + protocolGameFrame(packet));
    };
    using Feature = Qmr::GameFeature;
    // Feature switches: a valid pair, then numbers of 128 and more; a login switch refused.
    seed(8, u8(0x43) + u16(3) + u8(5) + u8(1) + u8(128) + u8(1) + u8(6) + u8(1));
    seed(8, u8(0x43) + u16(2) + u8(200) + u8(0) + u8(255) + u8(1));
    seed(8, u8(0x43) + u16(2) + u8(static_cast<uint8_t>(Feature::PacketChecksum)) + u8(1) + u8(7) + u8(1));
    // Session notices, the death, the aware range, world time, channels and window notices at 1053.
    seed(8, u8(0x11) + text("v") + u8(0x18) + u8(1) + u8(0x1A) + u8(1) + u8(0x33) + u8(18) + u8(14) + u8(0xEF) +
                u8(12) + u8(30) + u8(0xAD) + text("ann") + u8(0xB2) + u16(3) + text("own") + u8(0xB3) + u16(3) +
                u8(0x7C) + u8(0x7F) + u8(0xD3) + u32(7) + u8(0xE6) + u8(1) + u16(2) + u8(0x28));
    seedWith(8, {Feature::DeathTypeByte, Feature::DeathPenaltyByte}, u8(0x28) + u8(0) + u8(30));
    // Creature, tile and player changes; the dropped group at 1053.
    seed(8, u8(0x8C) + u32(1) + u8(50) + u8(0x8D) + u32(1) + u8(3) + u8(4) + u8(0x69) + u16(100) + u16(100) + u8(7) +
                item + u16(0xFF00) + u8(0x6A) + u16(100) + u16(100) + u8(7) + item + u8(0x79) + u8(3) + u8(0xA2) +
                u8(1) + u8(0xA3) + u8(0xB5) + u8(1) + u8(0xB6) + u16(100) + u8(0xB8) + u8(1) + u8(0xEE) + u8(30) +
                u32(5) + u8(0xEE) + u8(1) + u32(1) + u32(2));
    seed(8, u8(0x19) + u8(1) + u8(2) + u8(0x63) + u32(2) + u8(1) + u8(2) + u8(0x9E) + u8(1) + u8(1) + u8(0) + u8(0xBA) + u16(1) +
                u16(1) + u8(1) + u8(0) + u8(0xC3) + u32(1) + u8(1) + u8(1) + u8(1) + u8(0xC6) + u32(0) +
                std::string(7, '\0') + u32(0) + u16(1) + u32(0) + u8(0xCD) + u16(1) + item + u32(0));
    // 0x86 and 0xCD above 1280 in their forms.
    seedWith(14, {Feature::Opcode134NewLayout, Feature::Opcode134Extra},
             u8(0x86) + u8(1) + u8(0) + u8(1) + u8(1) + u32(0) + u32(0) + u8(0) + u8(0) + u8(0) + std::string(13, '\0'));
    seedWith(39, {}, u8(0x86) + u8(0) + std::string(13, '\0') + u8(0xCD) + u16(1) + item + u32(0) + u32(0));
    // Statistics at 1096 (the rate as a double) with every old-layout feature, at 1097 and at 1281.
    seedWith(35,
             {Feature::HealthManaU32, Feature::FreeCapacityU32, Feature::TotalCapacityInStats,
              Feature::ExperienceU64, Feature::LevelU16, Feature::ExperienceRatesInStats, Feature::BaseSkillValues,
              Feature::SoulInStats, Feature::StaminaInStats, Feature::RegenerationInStats,
              Feature::OfflineTrainingInStats},
             u8(0xA0) + u32(150) + u32(200) + u32(12345) + u32(50000) + u32(1) + u32(0) + u16(300) + u8(45) + u8(2) +
                 u32(0x7FFFFFFFu + 150u) + u32(80) + u32(90) + u8(12) + u8(10) + u8(33) + u8(100) + u16(2520) +
                 u16(220) + u16(60) + u16(720));
    seedWith(36, {Feature::ExperienceRatesInStats},
             u8(0xA0) + u16(1) + u16(1) + u16(0) + u32(0) + u8(0) + u8(0) + std::string(10, '\1') + u16(0) + u16(0) +
                 u8(0) + u8(0) + u16(0) + u8(0));
    seed(14, u8(0xA0) + u16(1) + u16(2) + u16(3) + u32(4) + u8(5) + u8(6) + u16(7) + u16(8) + u16(0) + u8(0) + u16(5) +
                 u16(6));
    // Skills above 1280 with the extra skills and the combat block; the old layout with special skills.
    std::string skills = u8(0xA1) + u16(20) + u16(18) + u16(0) + u16(9999);
    for (int n = 0; n < 7; ++n)
        skills += u8(10) + u16(0) + u16(9999);
    for (int n = 13; n <= 15; ++n)
        skills += u16(uint16_t(n)) + u16(uint16_t(n));
    skills += u32(700) + u32(0) + u32(800) + u32(0) + u16(4) + u16(50) + u8(2) + u8(2) + u32(0x7FFFFFFF) + u8(3);
    for (int i = 0; i < 5; ++i)
        skills += u8(1) + u32(0x7FFFFFFF);
    skills += u16(7) + u16(8) + u8(0) + u32(0x7FFFFFFF) + u8(0) + u32(0x7FFFFFFF) + u16(9) + u8(2) + u8(3) + u8(0) +
              u32(0x7FFFFFFF) + u8(3) + u8(0) + u32(0x7FFFFFFF);
    for (int i = 0; i < 3; ++i)
        skills += u8(1) + u32(0x7FFFFFFF);
    seedWith(14, {Feature::ExtraSkills, Feature::CombatStatsInSkills}, skills);
    std::string oldSkills = u8(0xA1);
    for (int n = 0; n < 7; ++n)
        oldSkills += u16(300) + u8(1) + u8(50);
    for (int n = 7; n <= 12; ++n)
        oldSkills += u16(uint16_t(n)) + u16(uint16_t(n));
    seedWith(8,
             {Feature::SkillLevelU16, Feature::BaseSkillValues, Feature::SpecialSkills, Feature::AllSpecialSkills,
              Feature::SkillsExtraByte},
             oldSkills + u8(0));
    // Information, blessings, modes, cooldowns, passive data, resting area, unjustified points.
    seedWith(12, {Feature::PremiumExpiryField, Feature::SpellIdU16, Feature::PvpModeByte, Feature::UnjustifiedStatsApplied},
             u8(0x9F) + u8(1) + u32(9) + u8(4) + u16(2) + u16(300) + u16(2) + u8(0x9C) + u16(3) + u8(1) + u8(0xA7) +
                 u8(1) + u8(1) + u8(0) + u8(2) + u8(0xA4) + u16(300) + u32(1000) + u8(0xA5) + u8(1) + u32(5) + u8(0xA6) +
                 u32(6) + u8(0x5E) + u8(0) + u8(0) + u32(1) + u32(2) + u8(1) + u8(0xA9) + u8(1) + u8(0) + text("rest") +
                 u8(0xB7) + std::string(7, '\1'));

    // The store. At 1281 three coin balances (four with ExtraCoinBalance), an error and a description;
    // at 1290 the older layouts of the update, the purchase, the categories and the offer pages; at
    // 1291 the newer ones with the history, a category page, "Home" and "Search"; at 1096 the short
    // history, at 1100 the categories' coin block, at 1311 the collection, at 1332 the trailer.
    seedWith(14, {Feature::ExtraCoinBalance},
             u8(0xDF) + u8(1) + u32(1) + u32(2) + u32(3) + u32(4) + u8(0xE0) + u8(1) + text("no") + u8(0xEA) + u32(5) +
                 text("horse"));
    seedWith(50, {Feature::StoreExtendedLayout},
             u8(0xF2) + u8(1) + u8(0xFE) + u8(0) + text("ok") + u32(1) + u32(2) + u8(0xFB) + u16(2) + text("A") +
                 text("") + u8(1) + u8(1) + text("a") + text("") + text("B") + text("") + u8(0) + u8(0) + text("A") +
                 u8(0xFC) + text("Home") + u16(1) + u32(5) + text("Horse") + text("") + u32(250) + u8(2) + u32(1) +
                 u32(2) + u8(1) + text("why") + u8(2) + text("i") + text("j") + u16(1) + text("s") + text("") + u8(0) +
                 text("A"));
    const std::string subOffer = u32(11) + u16(1) + u32(250) + u8(1) + u8(1) + u8(1) + text("why") + u8(2) + u32(1) +
                                 u32(2);
    const auto pageHeader = [](const std::string& name, uint16_t offers, const std::string& reasons = "") {
        return u8(0xFC) + text(name) + u32(7) + u8(0) + u8(1) + text("f") + u16(2) + u8(1) + u8(2) + reasons +
               u16(offers);
    };
    seed(51, u8(0xF2) + u8(1) + u8(0) + u8(0) + u32(1) + u32(2) + u32(3) + u8(0xFE) + u8(0) + text("ok") + u8(0xFD) +
                 u32(1) + u32(2) + u8(1) + u32(0) + u32(9) + u8(1) + u32(0xFFFFFFF6u) + u8(1) + text("spent") + u8(0) +
                 pageHeader("Mounts", 1) + text("Horse") + u8(1) + subOffer + u8(4) + u8(1) + u16(2) + u16(3) + u8(1) +
                 u8(2) + u8(3) + u8(4) + u8(0) + text("c") + u16(1) + u32(2) + u8(1) + u16(1) + text("p") + u8(1) + u16(2) +
                 pageHeader("Home", 1) + text("Boost") + u8(0) + u32(1) + u16(0) + u32(2) + u8(0) + u8(1) + u8(9) +
                 text("r") + u8(0) + u8(2) + u16(1) + u8(1) + u8(2) + u8(3) + u8(4) + u8(0) + u16(0) + u16(0) + u32(0) +
                 u8(0) + u16(0) + u8(1) + text("b.png") + u8(1) + u32(1) + u8(0) + u8(0) + u8(5) +
                 pageHeader("Search", 0) + u8(1));
    seed(35, u8(0xFD) + u16(1) + u8(2) + u8(1) + u32(9) + u8(1) + u32(10) + text("old"));
    seed(48, u8(0xFB) + u8(1) + u32(5) + u32(6) + u16(1) + text("A") + text("") + u8(0) + text(""));
    seed(54, pageHeader("Mounts", 1, u16(1) + text("too poor")) + text("Horse") + u8(0) + u8(3) + u16(20000) + u8(0) + u16(5) + u16(1) +
                 u32(2) + u8(0) + u16(0));
    seed(19, u8(0xFB) + u16(1) + text("A") + u8(0) + text("") + u8(1) + u8(2));
    writeProtocolGameMaps(seeds);
    // Talk and text messages, channels, the VIP list, editors, dialogs and quests, under the
    // switches their layouts turn on.
    const std::string position = u16(100) + u16(200) + u8(7);
    // At 1055: said, in a channel, privately, an NPC line; text messages with a channel, two values,
    // one value and experience.
    const std::string talk = u8(0xAA) + text("ann") + u8(1) + position + text("hi") + u8(0xAA) + text("bob") + u8(7) +
                             u16(5) + text("yo") + u8(0xAA) + text("cid") + u8(4) + text("psst") + u8(0xAA) +
                             text("npc") + u8(10) + position + text("hello");
    const std::string texts = u8(0xB4) + u8(6) + u16(5) + text("joined") + u8(0xB4) + u8(23) + position + u32(0) +
                              u8(5) + u32(15) + u8(180) + text("") + u8(0xB4) + u8(25) + position + u32(7) + u8(30) +
                              text("heal") + u8(0xB4) + u8(26) + position + u32(100) + u8(215) + text("exp");
    seed(47, talk + texts);
    // At 1334 with the statement id and the speaker level; experience as a u64.
    seedWith(21, {Feature::TalkSpeakerLevel, Feature::TalkStatementId},
             u8(0xAA) + u32(9) + text("ann") + u8(0) + u16(50) + u8(1) + position + text("hi") + u8(0xB4) + u8(26) +
                 position + u32(1) + u32(1) + u8(215) + text("exp"));
    // At 850 the private lines share a byte; PlainSpeech47 carries four spare bytes.
    seed(5, u8(0xAA) + text("ann") + u8(6) + text("psst") + u8(0xAA) + text("ann") + u8(9) + u32(0) + text("x"));
    // Channels with member lists, a channel event, VIP entries with details and groups, the group list.
    seedWith(8, {Feature::ChannelMemberLists, Feature::VipDetails, Feature::VipGroups},
             u8(0xAB) + u8(2) + u16(1) + text("Trade") + u16(2) + text("Help") + u8(0xAC) + u16(1) + text("Trade") +
                 u16(1) + text("ann") + u16(1) + text("bob") + u8(0xF3) + u16(1) + text("ann") + u8(1) + u8(0xD2) +
                 u32(7) + text("ann") + text("friend") + u32(2) + u8(1) + u8(1) + u8(2) + u8(3) + u8(4) + u8(0xD4) +
                 u8(1) + u8(3) + text("Friends") + u8(1) + u8(5));
    // Without the switches: a VIP entry and its logout.
    seed(8, u8(0xD2) + u32(7) + text("ann") + u8(1) + u8(0xD4) + u32(7));
    // The text editor at 1009 (a u16 item id) and 1010 (a whole item), the list editor.
    const std::string editTail = u16(100) + text("page") + text("ann") + u8(0x97) + u8(1) + u32(2) + text("a");
    seed(43, u8(0x96) + u32(1) + u16(20000) + editTail);
    seedWith(44, {Feature::EditTextExtraString},
             u8(0x96) + u32(1) + item + u16(100) + text("page") + text("ann") + text("today"));
    // Modal dialogs on both sides of 971.
    const std::string dialog = u8(0xFA) + u32(1) + text("Title") + text("Pick") + u8(1) + text("Ok") + u8(1) + u8(1) +
                               text("Red") + u8(2) + u8(1) + u8(2) + u8(1);
    seed(41, dialog);
    seed(42, dialog);
    // The quest log and quest lines without mission ids (1199) and with them (1200).
    const std::string questLog = u8(0xF0) + u16(2) + u16(10) + text("Rats") + u8(1) + u16(11) + text("Bats") + u8(0);
    seed(37, questLog + u8(0xF1) + u16(10) + u8(1) + text("m") + text("go"));
    seed(12, questLog + u8(0xF1) + u16(10) + u8(1) + u16(3) + text("m") + text("go"));

    // The character information at 1097: a refused frame and a tab without a layout, the general
    // statistics, recent deaths and kills, the item summary, then the item details and the house
    // list (entries of the states with and without their texts).
    const auto tab = [](uint8_t type) { return u8(0xDA) + u8(type) + u8(0); };
    const auto u64 = [](uint64_t value) { return u32(uint32_t(value)) + u32(uint32_t(value >> 32)); };
    std::string general = tab(1) + u64(9007199254740992ull) + u16(2) + u8(3) + u16(4) + u16(5) + u16(6) + u16(7) +
                          u16(8) + u8(9) + u32(10) + u32(11) + u32(12) + u32(13) + u8(14) + u16(15) + u16(16) + u16(17) +
                          u16(18) + u16(19) + u32(20) + u32(21) + u32(22) + u8(23) + u8(24) + u16(25) + u16(26) +
                          u16(27) + u16(28);
    for (uint16_t entry = 0; entry < 7; ++entry)
        general += u8(0xEE) + u16(entry) + u16(10 + entry) + u16(0xBEEF) + u16(250);
    general += u8(2) + u8(1) + u16(300) + u8(255) + u16(65535);
    seed(36, u8(0xDA) + u8(1) + u8(1) + tab(5) + general);
    seed(36, tab(3) + u16(1) + u16(2) + u16(2) + u32(4000000000u) + text("a rat") + u32(7) + text("") + tab(4) + u16(1) +
                 u16(2) + u16(1) + u32(9) + text("Killed Bob") + u8(3) + tab(6) + u16(1) + item + u32(3) + u16(0) +
                 u16(0) + u16(0) + u16(0));
    const auto house = [](uint8_t state) { return u32(1) + u8(2) + u8(state); };
    seed(36, u8(0x76) + u8(1) + u8(2) + u32(3) + u8(4) + text("header") + item + u8(0xEE) + u8(1) + text("key") +
                 text("value") + u8(0xC7) + u16(5) + house(0) + text("Ann") + u8(1) + u8(0) + u32(1) + u64(2) + u64(3) +
                 house(1) + house(2) + text("x") + u32(1) + u8(1) + u8(2) + u8(3) + house(3) + text("x") + u32(1) +
                 u8(0) + u32(4) + text("y") + u8(5) + u64(6) + u8(1) + u8(2) + u8(3) + house(4) + text("x") + u32(1) +
                 u8(0) + u32(2));

    // The bestiary: the classes and a class's creatures at 1339 and 1340; a creature's page at
    // level 1 (1339), at level 4 with the trailing flag block in both forms (1409) and without it
    // (1410); the charms in the described (1409) and the tiered layout (1410); the tracker without
    // (1319) and with its kind (1320).
    const auto number = [](uint8_t precision, uint32_t raw) { return u8(precision) + u32(raw); };
    const std::string coinLoot = u8(2) + u16(3031) + u8(1) + u8(0) + text("gold coin") + u8(100) + u16(0) + u8(4) + u8(1);
    const auto monsterPage = [&](uint8_t level, bool mastery) {
        std::string page = u8(0xD7) + u16(42) + text("Birds") + u8(level);
        if (mastery)
            page += u16(7) + u16(8);
        page += u32(100000) + u16(25) + u16(250) + u16(500) + u8(2) + u8(1) + coinLoot;
        if (level > 1)
            page += u16(15) + u8(1) + u8(0) + u32(4000) + u32(20) + u16(110) + u16(5) + number(2, 0x7FFFFFFFu + 1250u);
        if (level > 2)
            page += u8(3) + u8(0) + u16(50) + u8(3) + u16(70) + u8(0) + u16(60) + u16(0) + text("Harbour");
        return page;
    };
    const std::string races = u8(0xD5) + u16(2) + text("Amphibic") + u16(10) + u16(2) + text("Birds") + u16(5) + u16(0);
    seed(28, races + u8(0xD6) + text("Birds") + u16(2) + u16(11) + u8(0) + u16(12) + u8(1) + u8(4) + monsterPage(1, false));
    seed(29, races + u8(0xD6) + text("Birds") + u16(2) + u16(11) + u8(0) + u16(300) + u16(12) + u8(1) + u8(4) +
                 u16(301) + u16(9));
    seed(57, monsterPage(4, true) + u8(1) + u8(3) + u32(9) + monsterPage(4, true) + u8(0) + u8(3));
    seed(58, monsterPage(4, true) + monsterPage(2, true));
    seed(57, u8(0xD8) + u32(500) + u8(3) + u8(1) + text("Charm One") + text("Hurts") + u8(0) + u16(600) + u8(1) +
                 u8(0) + u8(2) + text("Charm Two") + text("Burns") + u8(0) + u16(700) + u8(1) + u8(1) + u16(35) +
                 u32(90000) + u8(3) + text("Charm Three") + text("") + u8(0) + u16(800) + u8(0) + u8(0) + u8(0) +
                 u16(2) + u16(35) + u16(65535));
    seed(58, u8(0xD8) + u64(1) + u8(2) + u8(1) + u8(2) + u8(0) + u8(2) + u8(3) + u8(1) + u16(35) + u32(90000) + u8(0) +
                 u16(2) + u32(70000) + u32(35));
    const std::string trackerEntry = u16(35) + u32(40) + u16(1) + u16(2) + u16(3) + u8(4);
    seed(17, u8(0xB9) + u8(2) + trackerEntry + trackerEntry);
    seed(18, u8(0xB9) + u8(1) + u8(1) + trackerEntry);

    // The bosstiary: the bosses without (1319) and with the tracker flag (1320); the slots all
    // locked, then unlocked without a boss, locked with one and the day's slot with its data, with
    // the unlocked bosses; the cooldowns.
    const std::string boss = u32(4000) + u8(1) + u32(7) + u8(0);
    seed(17, u8(0x73) + u16(2) + boss + boss);
    seed(18, u8(0x73) + u16(2) + boss + u8(1) + boss + u8(0));
    const std::string slotsHeader = u8(0x62) + u32(1500) + u32(2000) + u16(25) + u16(30);
    const std::string slotData = u8(3) + u32(4000) + u16(250) + u8(10) + u8(2) + u32(50000) + u8(1);
    seed(18, slotsHeader + u8(0) + u32(0) + u8(0) + u32(0) + u8(0) + u32(0) + u8(0) + slotsHeader + u8(1) + u32(0) +
                 u8(0) + u32(77) + u8(1) + u32(88) + slotData + u8(1) + u16(2) + u32(5) + u8(1) + u32(6) + u8(2) +
                 u8(0xBD) + u16(2) + u32(1) + u64(2) + u32(3) + u64(4) + u8(0xBD) + u16(0));

    // The imbuement window of item 20000 with slots of the flags 1, 0 and 2, an imbuement with a
    // source, needed items (one of an unknown id), then a refused window; the tracker with an
    // active slot by the flag 2 and an item without slots.
    const std::string imbuement = u32(5) + text("Imbuement Two") + text("crits") + text("Skill") + u16(6) + u32(72000) +
                                  u8(1) + u8(1) + item + text("claw") + u16(20) + u32(5000) + u8(90) + u32(1000);
    seed(36, u8(0xEB) + item + u8(3) + u8(1) + imbuement + u32(100) + u32(200) + u8(0) + u8(2) + u16(1) + imbuement +
                 u32(2) + item + u16(3) + u16(65535) + u16(1) + u8(0xEB) + u16(0));
    seed(36, u8(0x5D) + u8(2) + u8(1) + item + u8(4) + u8(0) + u8(0) + u8(2) + text("Imbuement Two") + u16(6) +
                 u32(100) + u8(1) + u8(0) + u8(9) + item + u8(0) + u8(0x5D) + u8(0));

    // The prey slots of every state below 1150 (a u16 closing value) and from it (a u32 and a
    // byte), a state without layout; the prices at protocol 1229 and 1230.
    const std::string rat = text("rat") + u8(3) + u8(10) + u8(20) + u8(30) + u8(40);
    const std::string chest = text("chest") + u8(0) + item;
    for (const uint8_t version : {59, 60}) {
        const std::string closing = version == 59 ? u16(60000) : u32(4000000000u) + u8(7);
        const auto slot = [](uint8_t state) { return u8(0xE8) + u8(1) + u8(state); };
        seed(version, slot(0) + u8(9) + closing + slot(1) + closing + slot(2) + rat + u8(2) + u16(300) + u8(4) +
                          u16(500) + closing + slot(3) + u8(2) + rat + chest + closing + slot(4) + u8(2) + u16(300) +
                          u8(4) + u8(1) + chest + closing + slot(5) + u16(2) + u16(11) + u16(12) + closing + slot(6) +
                          u8(1) + u16(2) + u8(3) + u16(1) + u16(13) + closing + slot(7));
    }
    seed(61, u8(0xE9) + u32(4000000000u));
    seed(62, u8(0xE9) + u32(7) + u8(5) + u8(6) + u32(1) + u32(2) + u8(3) + u8(4));

    // The forge window at 1281: entries, groups (one empty), both transfer lists; the minimal one.
    const std::string entry = u16(1) + u8(2) + u16(3);
    const std::string transfer = u16(2) + entry + entry + u16(1) + u16(4) + u16(5);
    seed(14, u8(0x87) + u16(1) + u8(0) + entry + u16(2) + u8(0) + u8(2) + entry + entry + u8(1) + transfer + u8(2) +
                 u16(0) + u16(0) + transfer + u16(9) + u8(0x87) + u16(0) + u16(0) + u8(0) + u8(0) + u16(0));

    // The daily rewards at 1053: two days with every redeem mode and bundle type, a bonus; the
    // reward wall's two branches, the reward history and the blessings dialog.
    const std::string rewardDays = u8(0) + u8(1) + u8(2) + u8(1) + u16(100) + text("Potion") + u32(5) + u8(2) + u8(4) +
                                   u8(1) + u16(300) + text("Rune") + u8(5) + u8(2) + u8(7) + u8(3) + u16(60) + u8(9) +
                                   u8(7);
    seed(8, u8(0xE4) + u8(2) + rewardDays + u8(1) + text("Double XP") + u8(1) + u8(4) + u8(0xE2) + u8(1) + u32(2) +
                u8(3) + u8(1) + text("Claim") + u8(1) + u16(4) + u16(5) + u8(0xE2) + u8(1) + u32(2) + u8(3) + u8(0) +
                u8(0) + u32(4) + u16(5) + u16(6) + u8(0xE5) + u8(2) + u32(1) + u8(2) + text("Claimed") + u16(1) + u32(2) +
                u8(0) + text("") + u16(3) + u8(0x9B) + u8(1) + u16(1) + u8(2) + u8(3) + std::string(9, '\x01') + u8(1) +
                u32(1) + u8(2) + text("log"));
    // The trackers at 1409 and 1410 (with the mission's first id and first text): a mission, the
    // tracked list, an unknown kind; loot, kill and impact trackers, the experience tracker and two
    // party analyzer messages, the second within the gate.
    for (const uint8_t index : {uint8_t(57), uint8_t(58)}) {
        const bool full = index == 58;
        const std::string first = full ? u16(300) : std::string();
        const std::string firstText = full ? text("a") : std::string();
        const std::string mission = first + u16(1) + firstText + text("b") + text("c");
        const std::string party = u8(0x2B) + u32(1) + u32(2) + u8(3) + u8(1) + u32(0x10000001) + u8(1) + u64(1) +
                                  u64(2) + u64(3) + u64(4) + u8(1) + u8(1) + u32(0x10000001) + text("Ann");
        seed(index, u8(0xD0) + u8(0) + mission + u8(0xD0) + u8(1) + u8(9) + u8(2) + mission + mission + u8(0xD0) +
                        u8(2) + u8(0xCF) + item + text("coin") + u8(0xD1) + text("Rat") + u8(5) + u8(1) + u8(2) +
                        u8(3) + u8(4) + u8(1) + item + u8(0xCC) + u8(0) + u32(1) + u8(0xCC) + u8(1) + u32(1) + u8(2) +
                        u8(0xCC) + u8(2) + u32(1) + u8(2) + text("fire") + u8(0xAF) + u64(1) + u64(2) + party + party);
    }
    // Quick-loot containers at 1331 and 1332, the supply stash with its trailer at protocol 1409 and
    // without it at 1410, and the hunting-task slots of every state.
    const std::string hunting = u8(0xBB) + u8(0) + u8(0) + u8(1) + u32(1) + u8(0xBB) + u8(0) + u8(1) + u32(1) + u8(0xBB) +
                          u8(0) + u8(2) + u16(1) + u16(2) + u8(3) + u32(1) + u8(0xBB) + u8(0) + u8(3) + u16(0) + u32(1) +
                          u8(0xBB) + u8(0) + u8(4) + u16(1) + u8(2) + u16(3) + u16(4) + u8(5) + u32(1) + u8(0xBB) +
                          u8(0) + u8(5) + u16(1) + u8(2) + u16(3) + u16(4) + u32(1) + u8(0xBB) + u8(0) + u8(9) + u32(1);
    seed(40, u8(0xC0) + u8(1) + u8(2) + u8(1) + u16(100) + u8(2) + u16(200) + hunting);
    seed(19, u8(0xC0) + u8(0) + u8(1) + u8(1) + u16(100) + u16(101) + hunting);
    seed(57, u8(0x29) + u16(2) + u16(3031) + u32(5) + u16(3035) + u32(6) + u16(0) + u8(0x29) + u16(0) + u16(0));
    seed(58, u8(0x29) + u16(1) + u16(3031) + u32(5) + u8(0x29) + u16(0));
    // The market. At 1280: browses under the own-offer kind (item and state per offer) and under an
    // item id (a name per offer), an item's 22 detail fields with u32 statistics, the older enter
    // with its u64 balance. At 1281: the one-byte item kind, u64 prices, the newer enter. The older
    // enter's u32 balance and vocation byte at 949, either side of the u64 balance at 980 and 981;
    // the detail's 15 fields at 1097, 17 at 1100 and 1269 (field 16 under its switch), 22 at 1270
    // and 23 at 1282.
    const auto marketFields = [](int count) {
        std::string fields;
        for (int field = 1; field <= count; ++field)
            fields += text(field % 3 == 0 ? "" : "d");
        return fields;
    };
    const std::string purchase32 = u8(1) + u32(7) + u32(1) + u32(2) + u32(3);
    const std::string purchase64 = u8(1) + u32(7) + u64(1) + u64(2) + u64(3);
    seed(13, u8(0xF9) + u16(1) + u32(1) + u32(9) + u16(1) + item + u16(3) + u32(500) + u8(2) + u32(0) + u8(0xF9) +
                 u16(20000) + u32(1) + u32(9) + u16(2) + u16(3) + u32(500) + text("Ann") + u32(1) + u32(10) + u16(3) +
                 u16(1) + u32(1) + text("") + u8(0xF8) + item + marketFields(21) + purchase32 + u8(0) + u8(0xF6) +
                 u64(1000) + u8(2) + u16(2) + item + u16(5) + u16(20000) + u16(1));
    seed(14, u8(0xF9) + u8(3) + item + u32(1) + u32(9) + u16(1) + u16(3) + u64(500) + text("Ann") + u32(0) +
                 u8(0xF9) + u8(2) + u32(0) + u32(1) + u32(9) + u16(1) + item + u16(3) + u64(500) + u8(0xF8) + item +
                 marketFields(21) + purchase64 + purchase64 + u8(0xF6) + u8(1) + u16(1) + item + u16(5));
    seed(63, u8(0xF6) + u32(1000) + u8(4) + u8(1) + u16(1) + item + u16(5));
    seed(65, u8(0xF6) + u32(1000) + u8(1) + u16(0));
    seed(66, u8(0xF6) + u64(1000) + u8(1) + u16(0));
    seed(36, u8(0xF8) + item + marketFields(15) + purchase32 + u8(0));
    seed(48, u8(0xF8) + item + marketFields(16) + u8(0) + purchase32);
    seedWith(67, {Feature::MarketDetailField16}, u8(0xF8) + item + marketFields(17) + purchase32 + purchase32);
    seed(68, u8(0xF8) + item + marketFields(21) + u8(0) + u8(0));
    seedWith(69, {Feature::MarketDetailField16}, u8(0xF8) + item + marketFields(23) + purchase64 + u8(0));
    // A browse whose count promises more offers than it holds.
    seed(14, u8(0xF9) + u8(1) + u32(0xFFFFFFFF) + u32(9) + u16(1) + item + u16(3) + u64(500) + u8(2));

    // Highscores at 1310: a refusal, then a page with three first-list entries (the leading one
    // dropped), a second-list entry and two rows, one with a u64 above 2^53.
    const auto highscoreRow = [&](const std::string& name, uint64_t points) {
        return u32(1) + text(name) + text("title") + u8(4) + text("World") + u16(800) + u8(1) + u64(points);
    };
    seed(16, u8(0xB1) + u8(1) + u8(0xB1) + u8(0) + u8(0) + text("All") + text("Experience") + u8(7) + u8(8) + u8(3) +
                 u32(1) + text("lead") + u32(2) + text("World A") + u32(3) + text("World B") + u32(0) + u8(1) + u8(5) +
                 text("Vocation A") + u8(0) + u16(2) + u16(3) + u8(2) + highscoreRow("Ann", 9007199254740993ull) +
                 highscoreRow("", 0) + u8(1) + u8(2) + u8(3) + u32(4000000000u));
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path root = argv[1];
        writeQmml(root);
        writeColors(root);
        writeCasts(root);
        writeStreams(root);
        writeCss(root);
        writeSelectors(root);
        writeHtml(root);
        writeFrames(root);
        writePngs(root);
        writeSounds(root);
        writeSoundCatalogues(root);
        writeSpriteSheets(root);
        writeAppearancesCatalogues(root);
        writeDats(root);
        writeSprs(root);
        writeQmmms(root);
        writeHttpHeads(root);
        writeWebsocket(root);
        writeStyles(root);
        writeProtocolGame(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
