// The engine as a library in a program of its own: this executable's main creates no
// QGuiApplication and never calls initialize_engine. Every engine function must then
// work or throw a clear error, never crash. ctest runs each test in a fresh process;
// run together, the tests are ordered so that those needing no application come first.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QGuiApplication>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "core/export.h"
#include "core/fonts.h"
#include "core/image_io.h"
#include "core/sheets.h"
#include "core/zip_pack.h"
#include "support/image_fixtures.h"

using namespace vantoline_core;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

ExportOptions sheet_export(const fs::path& out) {
    ExportOptions o;
    o.ratio_keys = {"2x3", "1x1"};
    o.output_dir = out;
    o.scale_preset = "native";
    o.include_size_guide = true;
    o.include_listing_preview = true;
    return o;
}

ArtworkItem small_artwork(const fixtures::TempDir& temp) {
    const fs::path file = fixtures::save(fixtures::gradient(90, 120), temp / "src/a.jpg");
    ArtworkItem art;
    art.path = file;
    art.title = "Dawn";
    art.width = 90;
    art.height = 120;
    return art;
}

// What `call` threw on a thread of its own ("" when it returned).
template <typename Call>
std::string error_on_other_thread(Call call) {
    std::string error;
    std::thread([&] {
        try {
            call();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }).join();
    return error;
}

}  // namespace

TEST(PlainProcess, PackingWorksBeforeTheEngineIsStarted) {
    const fixtures::TempDir temp;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < 4; ++i) {
        entries.push_back(
            {"A/file" + std::to_string(i), Bytes(2000, static_cast<std::uint8_t>(i))});
    }
    // Compressed on worker threads, which release libvips' per-thread state as they end.
    const std::vector<fs::path> archives =
        _pack_files_into_zips(entries, temp.path() / "A_Vantoline", 1 << 20);
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_TRUE(fs::exists(archives[0]));
}

TEST(PlainProcess, DrawingOnAnotherThreadWithoutAnApplicationThrowsAClearError) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    const fixtures::TempDir temp;
    const ArtworkItem art = small_artwork(temp);
    const fs::path out = temp.path() / "out";

    EXPECT_THAT(error_on_other_thread([] { render_size_guide_image("Dawn", {"2x3"}); }),
                HasSubstr("QGuiApplication"));
    EXPECT_THAT(error_on_other_thread([] { _load_font(30, true); }), HasSubstr("QGuiApplication"));
    EXPECT_THAT(error_on_other_thread([&] { export_packs({art}, sheet_export(out)); }),
                HasSubstr("QGuiApplication"));
    EXPECT_FALSE(fs::exists(out));  // refused before anything was written
    // Without sheets the export needs no application, on any thread.
    ExportOptions plain = sheet_export(out);
    plain.include_size_guide = false;
    plain.include_listing_preview = false;
    EXPECT_EQ(error_on_other_thread([&] { export_packs({art}, plain); }), "");
    EXPECT_TRUE(fs::exists(out / "Dawn_Vantoline.zip"));
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(PlainProcess, DrawingUnderACoreApplicationThrowsAClearError) {
    int argc = 1;
    char name[] = "plain";
    char* argv[] = {name, nullptr};
    const QCoreApplication core(argc, argv);
    const vips::VImage source = fixtures::gradient(60, 80);

    EXPECT_THROW(
        {
            try {
                render_size_guide_image("Dawn", {"2x3"});
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), HasSubstr("QCoreApplication"));
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(render_listing_preview_image(source, "Dawn", {"2x3"}), std::runtime_error);
    EXPECT_THROW(_load_font(30), std::runtime_error);
}

TEST(PlainProcess, SheetsAndAWholeExportWorkOnTheMainThread) {
    const fixtures::TempDir temp;
    const vips::VImage guide = render_size_guide_image("Dawn", {"2x3", "1x1"}, "Shop", "medium");
    EXPECT_EQ(guide.width(), 1800);
    EXPECT_EQ(guide.height(), 1400);
    const vips::VImage card =
        render_listing_preview_image(fixtures::gradient(60, 80), "Dawn", {"2x3"}, "Shop");
    EXPECT_EQ(card.width(), 2000);
    EXPECT_EQ(card.height(), 2000);
    // The engine made an application object for its fonts, one that needs no display.
    ASSERT_NE(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), nullptr);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");

    const ExportResult r = export_packs({small_artwork(temp)}, sheet_export(temp / "out"));
    EXPECT_EQ(r.files_created.size(), 5u);
    EXPECT_EQ(r.zip_files_created.size(), 1u);
    EXPECT_EQ(read_image_size(temp / "out/Dawn/Dawn - Print Size Guide.png").height, 1400);
}

TEST(PlainProcess, OtherThreadsDrawOnceTheApplicationExists) {
    (void)_load_font(30);  // on the main thread: makes the application object
    EXPECT_EQ(error_on_other_thread([] {
                  const vips::VImage guide = render_size_guide_image("Dawn", {"2x3"});
                  if (guide.height() != 1360) {
                      throw std::runtime_error("wrong sheet height");
                  }
              }),
              "");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
