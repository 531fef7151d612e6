#include "core/fonts.h"

#include <QFontDatabase>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/gui_application.h"
#include "core/util.h"

namespace vantoline_core {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kCjkBold = {"msyhbd.ttc", "simhei.ttf", "segoeuib.ttf",
                                                      "arialbd.ttf"};
constexpr std::array<std::string_view, 4> kCjkRegular = {"msyh.ttc", "simhei.ttf", "segoeui.ttf",
                                                         "arial.ttf"};
constexpr std::array<std::string_view, 3> kLatinBold = {"segoeuib.ttf", "arialbd.ttf",
                                                        "msyhbd.ttc"};
constexpr std::array<std::string_view, 3> kLatinRegular = {"segoeui.ttf", "arial.ttf", "msyh.ttc"};

// One file to try for a candidate inside the fonts folder.
struct FolderAttempt {
    fs::path path;
    bool embolden = false;  // a regular face standing in for a bold one
};

#ifndef _WIN32
// Installed faces that stand in for the Windows files, relative to the system font
// folder and in order of preference. Liberation Sans shares Arial's metrics; Open Sans
// and Noto Sans are humanist sans faces close to Segoe UI; WenQuanYi covers CJK. No
// WenQuanYi face is bold, so the bold YaHei stand-in is emboldened unless Noto CJK
// Bold is installed.
struct StandIn {
    std::string_view windows_name;
    std::string_view relative_path;
    bool embolden;
};

constexpr std::array<StandIn, 16> kStandIns = {{
    {"arial.ttf", "truetype/liberation2/LiberationSans-Regular.ttf", false},
    {"arial.ttf", "truetype/liberation/LiberationSans-Regular.ttf", false},
    {"arialbd.ttf", "truetype/liberation2/LiberationSans-Bold.ttf", false},
    {"arialbd.ttf", "truetype/liberation/LiberationSans-Bold.ttf", false},
    {"segoeui.ttf", "truetype/open-sans/OpenSans-Regular.ttf", false},
    {"segoeui.ttf", "truetype/noto/NotoSans-Regular.ttf", false},
    {"segoeuib.ttf", "truetype/open-sans/OpenSans-Bold.ttf", false},
    {"segoeuib.ttf", "truetype/noto/NotoSans-Bold.ttf", false},
    {"msyh.ttc", "truetype/wqy/wqy-microhei.ttc", false},
    {"msyh.ttc", "opentype/noto/NotoSansCJK-Regular.ttc", false},
    {"msyhbd.ttc", "opentype/noto/NotoSansCJK-Bold.ttc", false},
    {"msyhbd.ttc", "truetype/wqy/wqy-microhei.ttc", true},
    {"msyhbd.ttc", "truetype/wqy/wqy-zenhei.ttc", true},
    {"simhei.ttf", "truetype/wqy/wqy-zenhei.ttc", false},
    {"simhei.ttf", "truetype/wqy/wqy-microhei.ttc", false},
    {"msyh.ttc", "truetype/wqy/wqy-zenhei.ttc", false},
}};
#endif

fs::path system_fonts_folder() {
#ifdef _WIN32
    return fs::path(L"C:\\Windows\\Fonts");
#else
    return fs::path("/usr/share/fonts");
#endif
}

std::mutex& folder_mutex() {
    static std::mutex m;
    return m;
}

std::optional<fs::path>& folder_override() {
    static std::optional<fs::path> folder;
    return folder;
}

// The files of the fonts folder that answer for `name`: the file of that name, then
// (off Windows) its installed stand-ins.
std::vector<FolderAttempt> folder_attempts(const fs::path& folder, std::string_view name) {
    std::vector<FolderAttempt> out;
    out.push_back({folder / fs::path(name), false});
#ifndef _WIN32
    for (const StandIn& s : kStandIns) {
        if (s.windows_name == name) {
            out.push_back({folder / fs::path(s.relative_path), s.embolden});
        }
    }
#endif
    return out;
}

// What Qt needs to select the first face of a registered file.
struct Registration {
    QString family;
    int weight = QFont::Normal;
    QFont::Style style = QFont::StyleNormal;
};

// Qt keeps every application font until the process ends, so each file is registered
// once and its handle kept; the key changes when the file does.
std::optional<Registration> register_font_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    const auto bytes = fs::file_size(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const auto stamp = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) {
        return std::nullopt;
    }
    const std::string utf8 = path_to_utf8(absolute);
    const std::string key = utf8 + '\n' + std::to_string(bytes) + '\n' +
                            std::to_string(stamp.time_since_epoch().count());

    static std::mutex mutex;
    static std::map<std::string, Registration> registered;
    const std::lock_guard lock(mutex);
    if (const auto it = registered.find(key); it != registered.end()) {
        return it->second;
    }
    const QString qpath = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // QRawFont opens face 0 of a collection: its weight and slant select that face
    // among the faces Qt registers for the file.
    const QRawFont raw(qpath, 12.0);
    if (!raw.isValid()) {
        return std::nullopt;
    }
    const int id = QFontDatabase::addApplicationFont(qpath);
    if (id < 0) {
        return std::nullopt;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        QFontDatabase::removeApplicationFont(id);
        return std::nullopt;
    }
    // The first family listed belongs to the file's first face.
    Registration reg{families.front(), raw.weight(), raw.style()};
    registered.emplace(key, reg);
    return reg;
}

std::optional<SheetFont> try_file(const fs::path& path, bool embolden, std::string_view candidate,
                                  int size) {
    const std::optional<Registration> reg = register_font_file(path);
    if (!reg) {
        return std::nullopt;
    }
    SheetFont out;
    out.font = QFont(reg->family);
    out.font.setPixelSize(size);
    out.font.setWeight(embolden ? QFont::Bold : static_cast<QFont::Weight>(reg->weight));
    out.font.setStyle(reg->style);
    // Full hinting puts glyphs on whole pixels. With the lighter settings Qt places
    // glyphs at fractional positions whose rendering depends on what other sizes of
    // the same face were drawn before, so two calls could draw the same sheet
    // differently.
    out.font.setHintingPreference(QFont::PreferFullHinting);
    out.candidate = std::string(candidate);
    out.file = path;
    return out;
}

}  // namespace

bool text_needs_cjk(std::string_view text) {
    for (const char32_t cp : utf8_decode(text)) {
        if (cp > 0x2E7F) {
            return true;
        }
    }
    return false;
}

std::span<const std::string_view> font_candidates(bool needs_cjk, bool bold) {
    if (needs_cjk) {
        return bold ? std::span<const std::string_view>(kCjkBold) : kCjkRegular;
    }
    return bold ? std::span<const std::string_view>(kLatinBold) : kLatinRegular;
}

fs::path fonts_folder() {
    const std::lock_guard lock(folder_mutex());
    return folder_override().value_or(system_fonts_folder());
}

void set_fonts_folder(std::optional<fs::path> folder) {
    const std::lock_guard lock(folder_mutex());
    folder_override() = std::move(folder);
}

SheetFont _load_font(int size, bool bold, std::string_view text) {
    if (size < 1) {
        throw std::invalid_argument("Font size must be at least one pixel");
    }
    ensure_gui_application();
    const fs::path folder = fonts_folder();
    for (const std::string_view name : font_candidates(text_needs_cjk(text), bold)) {
        for (const FolderAttempt& attempt : folder_attempts(folder, name)) {
            if (auto font = try_file(attempt.path, attempt.embolden, name, size)) {
                return *std::move(font);
            }
        }
        // The bare name, resolved the way any relative file name is.
        if (auto font = try_file(fs::path(name), false, name, size)) {
            return *std::move(font);
        }
    }
    SheetFont fallback;
    fallback.font = QFont();
    fallback.font.setPixelSize(DEFAULT_FONT_PIXEL_SIZE);
    fallback.is_default = true;
    return fallback;
}

}  // namespace vantoline_core
