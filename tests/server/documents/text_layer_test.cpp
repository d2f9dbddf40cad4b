#include "server/documents/text_layer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/server/imaging/external_tool.h"

namespace norvane::server {
namespace {

using testing::runTool;

struct LayerPage {
    PageWords words;
    TextLayerPage size;
};

// A PDF whose pages each show a small gray image over the whole page and carry the text layer
// as a second content stream, built the way the server's writer is to do it.
std::string pdfWithTextLayer(const std::vector<LayerPage>& pages) {
    std::vector<std::string> objects(2);  // the catalog and the page tree come first
    const int font = 3;
    for (std::string& body : textLayerFontObjects(font)) {
        objects.push_back(std::move(body));
    }
    std::string kids;
    for (const LayerPage& page : pages) {
        const int image = static_cast<int>(objects.size()) + 1;
        objects.push_back(streamObject(std::string(64, '\xE0'),
                                       "/Type /XObject /Subtype /Image /Width 8 /Height 8 "
                                       "/ColorSpace /DeviceGray /BitsPerComponent 8"));
        char drawing[96];
        std::snprintf(drawing, sizeof drawing, "q %.2f 0 0 %.2f 0 0 cm /Im0 Do Q\n",
                      page.size.widthPoints, page.size.heightPoints);
        objects.push_back(streamObject(drawing));
        objects.push_back(textLayerContent(page.words, page.size));
        char box[64];
        std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", page.size.widthPoints,
                      page.size.heightPoints);
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                          " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> " +
                          textLayerFontEntry(font) + " >> /Contents [" + std::to_string(image + 1) +
                          " 0 R " + std::to_string(image + 2) + " 0 R] >>");
        kids += std::to_string(image + 3) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] =
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(table) + "\n%%EOF\n";
}

struct FoundWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
};

// The words pdftotext finds on each page, with their boxes in points from the top left.
std::vector<std::vector<FoundWord>> extractedWords(const std::string& file) {
    const auto result = testing::runCommand("pdftotext -bbox -enc UTF-8 '" + file + "' -");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::vector<FoundWord>> pages;
    const std::regex word(
        R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::size_t at = 0;
    while ((at = result.output.find("<page", at)) != std::string::npos) {
        const std::size_t end = result.output.find("</page>", at);
        const std::string page = result.output.substr(at, end - at);
        std::vector<FoundWord> words;
        for (std::sregex_iterator i(page.begin(), page.end(), word), none; i != none; ++i) {
            words.push_back({(*i)[5], std::stod((*i)[1]), std::stod((*i)[2]), std::stod((*i)[3]),
                             std::stod((*i)[4])});
        }
        pages.push_back(std::move(words));
        at = end;
    }
    return pages;
}

class TextLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("text_layer_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string written(const std::string& pdf) {
        const std::filesystem::path file = folder_ / "layer.pdf";
        std::ofstream(file, std::ios::binary) << pdf;
        return file.string();
    }

    std::filesystem::path folder_;
};

// An A4 page at 300 dpi (2480 x 3508 pixels, 595.2 x 841.92 points) and a page at 200 dpi with
// another scale across than down, as a scanner with unequal resolutions gives it.
constexpr TextLayerPage kA4{2480, 3508, 595.2, 841.92};
constexpr TextLayerPage kUnequal{1000, 1500, 360, 360};

// Each word is found by a reader at the place of its box, Latin, Cyrillic and accented alike,
// in a file that passes a strict check; a page without words stays a valid page.
TEST_F(TextLayer, ReadersFindTheWordsWhereTheyStand) {
    const PixelBox firstLine{300, 400, 1800, 60};
    const PixelBox secondLine{300, 500, 900, 50};
    const std::vector<LayerPage> pages = {
        {{{"Dear", {300, 410, 140, 45}, firstLine, 96},
          {"Ms", {470, 410, 80, 45}, firstLine, 95},
          {"Harper,", {580, 405, 230, 55}, firstLine, 95},
          {"Дорогой", {300, 505, 300, 40}, secondLine, 92},
          {"café", {640, 505, 160, 40}, secondLine, 90}},
         kA4},
        {{}, kA4},
        {{{"Приложение", {100, 1200, 400, 50}, {100, 1200, 800, 50}, 90},
          {"B", {540, 1200, 40, 50}, {100, 1200, 800, 50}, 90}},
         kUnequal},
    };
    const std::string file = written(pdfWithTextLayer(pages));
    const auto check = runTool("qpdf --check", file);
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const auto found = extractedWords(file);
    ASSERT_EQ(found.size(), pages.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const LayerPage& page = pages[p];
        ASSERT_EQ(found[p].size(), page.words.size()) << "page " << p + 1;
        const double x = page.size.widthPoints / page.size.widthPixels;
        const double y = page.size.heightPoints / page.size.heightPixels;
        for (std::size_t w = 0; w < page.words.size(); ++w) {
            const WordBox& word = page.words[w];
            const FoundWord& seen = found[p][w];
            EXPECT_EQ(seen.text, word.text);
            EXPECT_NEAR(seen.xMin, word.box.left * x, 0.5) << word.text;
            EXPECT_NEAR(seen.xMax, (word.box.left + word.box.width) * x, 0.5) << word.text;
            EXPECT_NEAR(seen.yMin, word.line.top * y, 1.5) << word.text;
            EXPECT_NEAR(seen.yMax, (word.line.top + word.line.height) * y, 1.5) << word.text;
        }
    }
    // The words of a line are read as one line, in their order.
    const auto text = testing::runCommand("pdftotext -enc UTF-8 -f 1 -l 1 '" + file + "' -");
    EXPECT_NE(text.output.find("Dear Ms Harper,"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("Дорогой café"), std::string::npos) << text.output;
}

// The text is invisible: the page renders exactly as it does without the layer.
TEST_F(TextLayer, LeavesWhatIsSeenUnchanged) {
    const PageWords words = {{"Invisible", {100, 100, 600, 80}, {100, 100, 600, 80}, 90}};
    const std::string with = written(pdfWithTextLayer({{words, kA4}}));
    const std::string without = (folder_ / "without.pdf").string();
    std::ofstream(without, std::ios::binary) << pdfWithTextLayer({{{}, kA4}});
    const std::string render = "pdftoppm -r 20 -gray ";
    ASSERT_EQ(testing::runCommand(render + "'" + with + "' '" + (folder_ / "with").string() + "'")
                  .exitCode,
              0);
    ASSERT_EQ(
        testing::runCommand(render + "'" + without + "' '" + (folder_ / "without").string() + "'")
            .exitCode,
        0);
    const auto compare = testing::runCommand("cmp '" + (folder_ / "with-1.pgm").string() + "' '" +
                                             (folder_ / "without-1.pgm").string() + "'");
    EXPECT_EQ(compare.exitCode, 0) << compare.output;
}

TEST(Utf16Units, TurnsUtf8IntoUnitsAndReplacesWhatDoesNotFit) {
    struct Case {
        std::string text;
        std::vector<std::uint16_t> units;
    };
    const Case cases[] = {
        {"Ab", {0x41, 0x62}},
        {"Жё", {0x416, 0x451}},
        {"€", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xFFFD}},  // beyond the first 65536
        {"a\xC3", {0x61, 0xFFFD}},       // cut off
        {"\xC0\xAF", {0xFFFD}},          // overlong
        {"\xED\xA0\x80", {0xFFFD}},      // a surrogate
        {"\xFF"
         "b",
         {0xFFFD, 0x62}},  // no lead byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16Units(c.text), c.units) << c.text;
    }
}

// Words with nothing to show (no text, no box) are left out rather than written at the origin.
TEST(TextLayerOperators, LeaveOutWordsWithoutTextOrBox) {
    const PageWords words = {{"", {10, 10, 50, 20}, {}, 90},
                             {"none", {10, 10, 0, 20}, {}, 90},
                             {"kept", {10, 10, 50, 20}, {}, 90}};
    const std::string operators = textLayerOperators(words, kA4);
    EXPECT_EQ(operators.find("Tj"), operators.rfind("Tj"));
    EXPECT_NE(operators.find("<006B006500700074> Tj"), std::string::npos) << operators;
    EXPECT_EQ(textLayerOperators({}, kA4), "");
}

}  // namespace
}  // namespace norvane::server
