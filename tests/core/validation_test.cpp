/*
 * Checks which export options are accepted and which message a rejected set produces. Each case
 * starts from a valid baseline, applies a small change and passes the result through message_of,
 * which turns the thrown error into text. An empty text therefore stands for acceptance, and the
 * same helper serves both the rejection and the acceptance table.
 */
#include "core/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "core/errors.h"

using namespace vantoline_core;

namespace {

std::vector<ArtworkItem> one_artwork() {
    return {ArtworkItem{"a.jpg", "a", 100, 100, "auto", {}}};
}

// The fields not set here keep their defaults. The whole set has to pass validation, because
// otherwise a case could report a problem of the baseline instead of its own change.
ExportOptions good_options() {
    ExportOptions o;
    o.ratio_keys = {"2x3"};
    o.output_dir = "/tmp/out";
    return o;
}

// Only VantolineError is turned into text; an exception of an unrelated type leaves this function
// and fails the test.
std::string message_of(const std::vector<ArtworkItem>& arts, const ExportOptions& o) {
    try {
        (void)validate_export_options(arts, o);
    } catch (const VantolineError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Validation, EveryMessageInOrder) {
    struct Case {
        const char* name;
        std::function<void(std::vector<ArtworkItem>&, ExportOptions&)> change;
        std::string message;
    };
    // The first row breaks two rules at once and expects the artwork message, which fixes that
    // check ahead of the ratio check. NaN needs its own row because comparisons with it are false:
    // a test written as "below 5 or above 50" would let it through.
    const Case cases[] = {
        {"no artworks and no ratios",
         [](auto& a, auto& o) {
             a.clear();
             o.ratio_keys.clear();
         },
         "Add at least one artwork image before exporting."},
        {"no ratios", [](auto&, auto& o) { o.ratio_keys.clear(); },
         "Select at least one aspect ratio to export."},
        {"unknown key",
         [](auto&, auto& o) {
             // Two keys are unknown, and the message names the first of them in list order.
             o.ratio_keys = {"2x3", "4x4", "9x9"};
         },
         "Unknown ratio preset: 4x4"},
        {"upper-case format", [](auto&, auto& o) { o.output_format = "JPG"; },
         "Output format must be JPG or PNG."},
        {"bad scale", [](auto&, auto& o) { o.scale_preset = "huge"; },
         "Invalid print scale preset."},
        {"quality 74", [](auto&, auto& o) { o.jpg_quality = 74; },
         "JPEG quality must be between 75 and 98."},
        {"quality 99", [](auto&, auto& o) { o.jpg_quality = 99; },
         "JPEG quality must be between 75 and 98."},
        {"png with quality 60",
         [](auto&, auto& o) {
             o.output_format = "png";
             // The quality range applies to PNG output too.
             o.jpg_quality = 60;
         },
         "JPEG quality must be between 75 and 98."},
        {"zip 4.9 while zipping", [](auto&, auto& o) { o.max_zip_mb = 4.9; },
         "Max ZIP size must be between 5 MB and 50 MB."},
        {"zip 50.1 while zipping", [](auto&, auto& o) { o.max_zip_mb = 50.1; },
         "Max ZIP size must be between 5 MB and 50 MB."},
        {"zip NaN while zipping",
         [](auto&, auto& o) { o.max_zip_mb = std::numeric_limits<double>::quiet_NaN(); },
         "Max ZIP size must be between 5 MB and 50 MB."},
        {"bad colour", [](auto&, auto& o) { o.matte_color = "#GGGGGG"; },
         "Invalid color code: #GGGGGG"},
        // The first failing check wins.
        {"bad format and bad colour",
         [](auto&, auto& o) {
             o.output_format = "gif";
             o.matte_color = "nope";
         },
         "Output format must be JPG or PNG."},
    };
    for (const Case& c : cases) {
        // Fresh copies for each row keep one change from leaking into the next.
        std::vector<ArtworkItem> arts = one_artwork();
        ExportOptions o = good_options();
        c.change(arts, o);
        EXPECT_EQ(message_of(arts, o), c.message) << c.name;
    }
}

TEST(Validation, AcceptedValues) {
    // Both ends of the quality and ZIP size ranges are inclusive.
    const std::function<void(ExportOptions&)> changes[] = {
        [](ExportOptions& o) { o.jpg_quality = 75; },
        [](ExportOptions& o) { o.jpg_quality = 98; },
        [](ExportOptions& o) { o.max_zip_mb = 5.0; },
        [](ExportOptions& o) { o.max_zip_mb = 50.0; },
        [](ExportOptions& o) {
            // The 4.9 rejected in the table above passes here, since the size limit is checked
            // only while zipping is on.
            o.create_zip = false;
            o.max_zip_mb = 4.9;
        },
        [](ExportOptions& o) { o.matte_color = "#FFF"; },
        [](ExportOptions& o) { o.output_format = "png"; },
        [](ExportOptions& o) { o.scale_preset = "native"; },
        [](ExportOptions& o) { o.scale_preset = "medium"; },
    };
    for (const auto& change : changes) {
        ExportOptions o = good_options();
        change(o);
        EXPECT_EQ(message_of(one_artwork(), o), "");
    }
}

TEST(Validation, ReturnsACopyWithDuplicates) {
    ExportOptions o = good_options();
    // A repeated key is neither rejected nor merged, so the result has two entries.
    o.ratio_keys = {"2x3", "2x3"};
    std::vector<std::string> keys = validate_export_options(one_artwork(), o);
    EXPECT_EQ(keys, (std::vector<std::string>{"2x3", "2x3"}));
    // The result is a separate vector, so growing it leaves the two keys in the options alone.
    keys.push_back("iso");
    EXPECT_EQ(o.ratio_keys.size(), 2u);
}
