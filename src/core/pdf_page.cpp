#include "core/pdf_page.h"

#include <QByteArray>
#include <QImage>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/qt_image_bridge.h"
#include "core/util.h"

namespace vantoline_core {

namespace {

// A PDF number: fixed point, at most four decimals, no trailing zeros, and never the
// locale's decimal comma (Qt sets the C locale from the environment).
std::string pdf_number(double value) {
    if (!std::isfinite(value)) {
        throw std::runtime_error("PDF page size out of range");
    }
    std::string text = format_decimal(value, 4);
    while (!text.empty() && text.back() == '0') {
        text.pop_back();
    }
    if (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

// Builds the file object by object, remembering where each starts for the
// cross-reference table.
class PdfBuilder {
  public:
    void begin_object() { offsets_.push_back(out_.size()); }
    void append(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
    void append(const char* data, std::size_t size) { out_.insert(out_.end(), data, data + size); }

    Bytes finish(int root_object) {
        const std::size_t xref_at = out_.size();
        append("xref\n0 " + std::to_string(offsets_.size() + 1) + "\n");
        append("0000000000 65535 f \n");
        for (const std::size_t offset : offsets_) {
            std::array<char, 32> entry{};
            std::snprintf(entry.data(), entry.size(), "%010zu 00000 n \n", offset);
            append(entry.data(), 20);
        }
        append("trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
               std::to_string(root_object) + " 0 R >>\nstartxref\n" + std::to_string(xref_at) +
               "\n%%EOF\n");
        return std::move(out_);
    }

  private:
    Bytes out_;
    std::vector<std::size_t> offsets_;
};

}  // namespace

// Written by hand rather than through QPdfWriter: Qt rounds the page box to whole
// points, so a 1360-pixel sheet at 150 DPI would get a 653 pt page instead of 652.8 pt
// and the image would no longer fill it exactly.
Bytes encode_pdf_page(const vips::VImage& image, double dpi) {
    if (!(dpi > 0.0) || !std::isfinite(dpi)) {
        throw std::runtime_error("PDF resolution must be a positive number");
    }
    // A printed page has no transparency: flatten any alpha onto white paper.
    // Judged by band count: libvips does not count the fourth band of an untagged
    // 4-band image as alpha.
    vips::VImage opaque = image;
    if (opaque.bands() == 2 || opaque.bands() == 4) {
        opaque = opaque.flatten(vips::VImage::option()->set("background", 255.0));
    }
    const QImage pixels = qimage_from_vimage(opaque).convertToFormat(QImage::Format_RGB888);
    const int w = pixels.width();
    const int h = pixels.height();
    const std::size_t row = static_cast<std::size_t>(w) * 3;

    QByteArray raw(static_cast<qsizetype>(row * static_cast<std::size_t>(h)), Qt::Uninitialized);
    for (int y = 0; y < h; ++y) {
        std::memcpy(raw.data() + row * static_cast<std::size_t>(y), pixels.constScanLine(y), row);
    }
    // qCompress gives a zlib stream behind a 4-byte length: exactly FlateDecode data.
    const QByteArray packed = qCompress(raw, 6);
    if (packed.size() < 4) {
        throw std::runtime_error("Could not compress the PDF image");
    }
    const char* flate = packed.constData() + 4;
    const auto flate_size = static_cast<std::size_t>(packed.size() - 4);

    const std::string page_w = pdf_number(w * 72.0 / dpi);
    const std::string page_h = pdf_number(h * 72.0 / dpi);
    const std::string content = "q " + page_w + " 0 0 " + page_h + " 0 0 cm /Im0 Do Q\n";

    PdfBuilder pdf;
    pdf.append("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    pdf.begin_object();
    pdf.append("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    pdf.begin_object();
    pdf.append("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    pdf.begin_object();
    pdf.append("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + page_w + " " + page_h +
               "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n");
    pdf.begin_object();
    pdf.append("4 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) +
               " /Height " + std::to_string(h) +
               " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
               std::to_string(flate_size) + " >>\nstream\n");
    pdf.append(flate, flate_size);
    pdf.append("\nendstream\nendobj\n");
    pdf.begin_object();
    pdf.append("5 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
               "endstream\nendobj\n");
    return pdf.finish(1);
}

}  // namespace vantoline_core
