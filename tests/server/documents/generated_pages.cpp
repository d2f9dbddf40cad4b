/*
 * Draws synthetic scans whose text and geometry are known, and scores recognised words against
 * them. A page starts as a grayscale Qt sheet and has text or shapes painted on it. It is then
 * copied into a Leptonica image and given blur and noise, and a letter may also be tinted and
 * turned. While the text is drawn, the words and their boxes are recorded, so the expected result
 * comes from the drawing itself. The sheet must be created before any font is asked for, because
 * creating it also starts the Qt application that fonts need. Fixed or given seeds make the random
 * parts repeatable.
 */
#include "tests/server/documents/generated_pages.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>

namespace norvane::testing {

using server::PixelBox;
using server::PixPtr;

namespace {

constexpr double kMillimetresPerInch = 25.4;
constexpr double kA4Width = 210;
constexpr double kA4Height = 297;
// Gray levels from 0 (black) to 255 (white). The paper stays below pure white so that sensor noise
// can move it both ways.
constexpr int kPaperTone = 238;
constexpr int kInk = 25;

const char* const kEnglish[] = {
    "Dear Ms Harper,",
    "Thank you for your letter of the third of March and for the documents you sent with it.",
    "We have looked at the drawings of the new warehouse and found them clear and complete.",
    "The builder expects to start work on the foundations in the second week of April,",
    "provided that the ground is dry enough for the heavy machines to move on it.",
    "Please send us the signed contract before the end of the month, together with a copy",
    "of the insurance certificate and the names of the people who will visit the site.",
    "Our office is open from nine in the morning until five in the afternoon on weekdays,",
    "and you can reach the project manager by telephone at any time during those hours.",
    "If you would like to discuss the payment schedule, we shall be glad to meet you",
    "at your convenience, either here in our office or at the site itself.",
    "The first invoice will cover the survey, the permits and the removal of the old fence.",
    "We will keep you informed of every change to the plan and to the expected costs.",
    "With many thanks for your patience and your trust in our company,",
    "yours sincerely, Robert Ellis, Project Manager.",
};

// Must hold as many sentences as the English list: letterWords picks one of the two arrays by
// reference and takes its length with std::size, which compiles only while both have the same
// array type.
const char* const kRussian[] = {
    "Уважаемая Анна Сергеевна,",
    "благодарим вас за письмо от третьего марта и за документы, которые вы к нему приложили.",
    "Мы внимательно изучили чертежи нового склада и нашли их ясными и полными.",
    "Строители рассчитывают начать работы по фундаменту во второй неделе апреля,",
    "если земля к тому времени станет достаточно сухой для тяжёлой техники.",
    "Просим прислать подписанный договор до конца месяца вместе с копией",
    "страхового свидетельства и списком людей, которые будут посещать площадку.",
    "Наша контора открыта с девяти часов утра до пяти часов вечера по будним дням,",
    "и руководителю проекта можно позвонить в любое время в эти часы.",
    "Если вы захотите обсудить порядок оплаты, мы будем рады встретиться с вами",
    "в удобное для вас время, у нас в конторе или прямо на площадке.",
    "Первый счёт включает съёмку местности, разрешения и снос старого забора.",
    "Мы будем сообщать вам о каждом изменении плана и ожидаемых расходов.",
    "С благодарностью за ваше терпение и доверие к нашей компании,",
    "искренне ваш, Роберт Эллис, руководитель проекта.",
};

// Does nothing when an application already exists, so a host program that made its own keeps it.
void ensureGuiApplication() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    // Pages are drawn in memory, never shown: no display is needed, in tests or benchmarks.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Has to be set before the application is constructed, since Qt chooses its platform
        // plugin then. A value already in the environment is respected.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Static because QGuiApplication keeps referring to argc and argv for as long as it lives;
    // locals would be gone once this function returns.
    static int argc = 1;
    static char name[] = "generated_pages";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit it would outlive the Qt state its destructor needs.
    static auto* application = new QGuiApplication(argc, argv);
    (void)application;
}

// Loads each font file once and remembers its family name, so later pages skip the registration.
// Needs a running QGuiApplication, which sheet() sees to.
QString fontFamily(bool sans) {
    static std::map<bool, QString> families;
    if (const auto found = families.find(sans); found != families.end()) {
        return found->second;
    }
    const char* file = sans ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                            : "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";
    const int id = QFontDatabase::addApplicationFont(file);
    const QStringList names = QFontDatabase::applicationFontFamilies(id);
    // A file that cannot be loaded yields no families. The usual family name is then used instead,
    // leaving Qt to find an installed font or a substitute.
    return families[sans] =
               names.isEmpty() ? QString(sans ? "DejaVu Sans" : "DejaVu Serif") : names.front();
}

// Rounds to the nearest pixel: 210 mm at 300 dpi is 2480.3, so an A4 sheet is 2480 pixels wide,
// and a 22 mm margin is 259.8, so 260.
int pixels(double millimetres, int dpi) {
    return static_cast<int>(std::lround(millimetres * dpi / kMillimetresPerInch));
}

QImage sheet(double widthMm, double heightMm, int dpi, int tone = kPaperTone) {
    ensureGuiApplication();
    QImage image(pixels(widthMm, dpi), pixels(heightMm, dpi), QImage::Format_Grayscale8);
    image.fill(QColor(tone, tone, tone));
    return image;
}

// Sets the size in pixels from the scan's own dpi, so Qt's idea of the screen resolution plays no
// part. 11 points at 300 dpi give 11 * 300 / 72 = 45.8, so 46 pixels. Without hinting, glyphs are
// not bent to fit the pixel grid.
QFont fontAt(double pointSize, int dpi, bool sans) {
    QFont font(fontFamily(sans));
    font.setPixelSize(static_cast<int>(std::lround(pointSize * dpi / 72.0)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Splits at runs of white space, so punctuation stays attached to its word and is drawn with it;
// the scoring functions strip it later.
std::vector<std::string> splitWords(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// Words set in lines inside `area` (pixels) from the top; those that do not fit are left out.
void setText(QImage& image, const std::vector<std::string>& words, const QFont& font,
             const QRectF& area, int ink, GeneratedPage& page, bool mirrored = false) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor(ink, ink, ink));
    // Flips the painter about the vertical middle of the image: what is drawn at x lands at width
    // - x. Layout below goes on in unflipped coordinates.
    if (mirrored) {
        painter.translate(image.width(), 0);
        painter.scale(-1, 1);
    }
    const QFontMetricsF metrics(font);
    const double space = metrics.horizontalAdvance(' ');
    const double lineHeight = metrics.lineSpacing() * 1.15;
    double x = area.left();
    // drawText places text by its baseline, so the first line starts one ascent below the top of
    // the area and its tallest letters stay inside.
    double baseline = area.top() + metrics.ascent();
    for (const std::string& word : words) {
        const QString text = QString::fromStdString(word);
        const double width = metrics.horizontalAdvance(text);
        // The first test keeps a word wider than the whole area on the current line when it
        // already starts there; wrapping it would only leave an empty line above it.
        if (x > area.left() && x + width > area.right()) {
            x = area.left();
            baseline += lineHeight;
        }
        // Stops before anything is recorded for this word, so the page lists just the words that
        // were really drawn, even when more were asked for.
        if (baseline + metrics.descent() > area.bottom()) {
            break;
        }
        painter.drawText(QPointF(x, baseline), text);
        // Mirrored text stands for the back of the sheet and is not meant to be read, so it is
        // left out of the expected words.
        if (!mirrored) {
            // The tight rectangle is relative to the text origin, hence the shift to the pen
            // position. It hugs the ink rather than the line height, so a word without tall
            // letters gets a lower box.
            const QRectF box = metrics.tightBoundingRect(text).translated(x, baseline);
            page.words.push_back(word);
            page.boxes.push_back(
                {word,
                 {static_cast<std::int32_t>(box.left()), static_cast<std::int32_t>(box.top()),
                  static_cast<std::int32_t>(std::ceil(box.width())),
                  static_cast<std::int32_t>(std::ceil(box.height()))},
                 {},
                 100});
        }
        x += width + space;
    }
}

// Copies pixel by pixel because Leptonica packs pixels into 32-bit words whose byte order in
// memory depends on the machine; SET_DATA_BYTE accounts for that, a plain row copy would not. The
// row step counts words, not bytes: 2480 gray pixels take 620.
PixPtr toPix(const QImage& image, int dpi) {
    PixPtr pix(pixCreate(image.width(), image.height(), 8));
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        l_uint32* line = pixGetData(pix.get()) + y * pixGetWpl(pix.get());
        for (int x = 0; x < image.width(); ++x) {
            SET_DATA_BYTE(line, x, row[x]);
        }
    }
    // Carries the dpi with the image, since the pixels alone do not tell the physical size of the
    // text.
    pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

// What a scanner adds: a slight blur and sensor noise.
PixPtr scanned(PixPtr pix, unsigned seed, bool noisy = true) {
    // Turns off the blur as well as the noise, leaving the page exactly as drawn.
    if (!noisy) {
        return pix;
    }
    // The half-widths of 1 make a 3 by 3 averaging window.
    PixPtr blurred(pixBlockconvGray(pix.get(), nullptr, 1, 1));
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0, 6);
    const l_int32 width = pixGetWidth(blurred.get());
    const l_int32 height = pixGetHeight(blurred.get());
    for (l_int32 y = 0; y < height; ++y) {
        l_uint32* line = pixGetData(blurred.get()) + y * pixGetWpl(blurred.get());
        for (l_int32 x = 0; x < width; ++x) {
            const float value = static_cast<float>(GET_DATA_BYTE(line, x)) + noise(random);
            // Clamps before converting: paper at 238 needs only 18 more to pass 255, and a
            // negative float has no defined conversion to an unsigned integer.
            SET_DATA_BYTE(line, x, static_cast<l_uint32>(std::clamp(value, 0.0f, 255.0f)));
        }
    }
    pixCopyResolution(blurred.get(), pix.get());
    return blurred;
}

// Turns by the small angle first and by quarter turns after it, both clockwise. Zero for either
// skips that step, so an unturned page is not resampled.
PixPtr turned(PixPtr pix, double degrees, int quarterTurns) {
    if (degrees != 0) {
        const double radians = degrees * M_PI / 180;
        // The two zeros keep the image at its size instead of enlarging it, so turned corners are
        // cut off and the gaps they leave are filled with white, not paper tone.
        pix.reset(pixRotate(pix.get(), static_cast<float>(radians), L_ROTATE_AREA_MAP,
                            L_BRING_IN_WHITE, 0, 0));
    }
    if (quarterTurns % 4 != 0) {
        // Only the remainder counts, so 5 quarter turns act as 1. An odd number swaps width and
        // height.
        pix.reset(pixRotateOrth(pix.get(), quarterTurns % 4));
    }
    return pix;
}

// Returns exactly `count` words, cutting the last sentence short where needed; the same arguments
// give the same words.
std::vector<std::string> letterWords(Script script, int count, unsigned seed) {
    const auto& sentences = script == Script::Latin ? kEnglish : kRussian;
    const std::size_t sentenceCount = std::size(sentences);
    std::vector<std::string> words;
    for (std::size_t i = 0; static_cast<int>(words.size()) < count; ++i) {
        // The first pass runs through the letter in order. Later picks skip index 0, so the
        // salutation appears once, and the seed shifts which sentences follow: with 15 sentences,
        // i = 15 and seed 1 give 1 + 106 % 14 = 9.
        const std::size_t at = i < sentenceCount ? i : 1 + (i * 7 + seed) % (sentenceCount - 1);
        for (std::string& word : splitWords(sentences[at])) {
            if (static_cast<int>(words.size()) < count) {
                words.push_back(std::move(word));
            }
        }
    }
    return words;
}

// Shapes are filled pixel by pixel rather than with the painter, which spreads large fills over
// Qt's thread pool, whose hand-over the thread sanitizer cannot see.
void fillEllipse(QImage& image, double x, double y, double radiusX, double radiusY, int tone) {
    // Rows and columns are clamped to the image, so a shape may hang over an edge or lie wholly
    // outside, where the loops do not run.
    const int top = std::max(0, static_cast<int>(y - radiusY));
    const int bottom = std::min(image.height() - 1, static_cast<int>(y + radiusY));
    for (int row = top; row <= bottom; ++row) {
        const double down = (row - y) / radiusY;
        // Truncating the top row can put it just beyond the ellipse: y = 20.5 with radius 9.8
        // starts at row 10, where 1 - down * down is about -0.15. The max keeps the square root
        // from becoming NaN, and the row shrinks to one pixel.
        const double half = radiusX * std::sqrt(std::max(0.0, 1 - down * down));
        const int left = std::max(0, static_cast<int>(std::lround(x - half)));
        const int right = std::min(image.width() - 1, static_cast<int>(std::lround(x + half)));
        uchar* line = image.scanLine(row);
        for (int column = left; column <= right; ++column) {
            line[column] = static_cast<uchar>(tone);
        }
    }
}

void fillDisc(QImage& image, double x, double y, double diameter, int tone) {
    fillEllipse(image, x, y, diameter / 2, diameter / 2, tone);
}

void fillBox(QImage& image, const QRect& box, int tone) {
    // Clips to the image before writing to raw rows. QRect's bottom() is the last row inside,
    // hence the `<=` below; an empty intersection has its bottom above its top and fills nothing.
    const QRect inside = box.intersected(image.rect());
    for (int row = inside.top(); row <= inside.bottom(); ++row) {
        std::fill_n(image.scanLine(row) + inside.left(), inside.width(), static_cast<uchar>(tone));
    }
}

// Strips both ends only, so "site." becomes "site" while a mark inside a word stays; a word of
// nothing but punctuation becomes empty. The casts matter for Cyrillic, whose UTF-8 bytes can be
// negative as plain char, which std::ispunct does not accept.
std::string trimmed(std::string word) {
    const auto punctuation = [](unsigned char c) { return std::ispunct(c) != 0; };
    while (!word.empty() && punctuation(static_cast<unsigned char>(word.back()))) {
        word.pop_back();
    }
    while (!word.empty() && punctuation(static_cast<unsigned char>(word.front()))) {
        word.erase(word.begin());
    }
    return word;
}

}  // namespace

GeneratedPage letterPage(const PageRecipe& recipe) {
    GeneratedPage page;
    QImage image = sheet(kA4Width, kA4Height, recipe.dpi);
    const double margin = pixels(22, recipe.dpi);
    setText(image, letterWords(recipe.script, recipe.words, recipe.seed),
            fontAt(recipe.pointSize, recipe.dpi, recipe.sans),
            QRectF(margin, margin, image.width() - 2 * margin, image.height() - 2 * margin), kInk,
            page);
    PixPtr pix = scanned(toPix(image, recipe.dpi), recipe.seed, recipe.noisy);
    // Tints after the noise, so all three channels share the same grain. The image is widened to
    // 32 bits first because the tint scales separate colour channels: paper of 238 becomes about
    // 247 red, 238 green and 221 blue.
    if (recipe.colour) {
        const PixPtr colour(pixConvertTo32(pix.get()));
        // A warm paper: the red channel a little lighter, the blue one darker.
        pix.reset(pixMultConstantColor(colour.get(), 1.04f, 1.0f, 0.93f));
    }
    page.image = turned(std::move(pix), recipe.turnedDegrees, recipe.quarterTurns);
    // Measured after the turn, as a quarter turn swaps the sides. The word boxes, by contrast,
    // keep their places from before it.
    page.paper = {0, 0, pixGetWidth(page.image.get()), pixGetHeight(page.image.get())};
    return page;
}

// A plain page matches none of the branches and gets only blur and noise. No kind records any
// words.
GeneratedPage blankPage(BlankKind kind, int dpi) {
    GeneratedPage page;
    QImage image = sheet(kA4Width, kA4Height, dpi);
    if (kind == BlankKind::PunchHoles) {
        // Two holes 6 mm across, 12 mm from the left edge, 80 mm apart, showing the dark lid.
        const double middle = image.height() / 2.0;
        for (const double offset : {-40.0, 40.0}) {
            fillDisc(image, pixels(12, dpi), middle + pixels(offset, dpi), pixels(6, dpi), 50);
        }
    } else if (kind == BlankKind::ShowThrough) {
        // The letter on the back, faint and blurred through the paper.
        GeneratedPage back;
        // The words land in a throwaway page, so the returned one still counts as blank. Ink of
        // 205 on paper of 238 leaves the text faint.
        const double margin = pixels(22, dpi);
        setText(image, letterWords(Script::Latin, 300, 3), fontAt(11, dpi, false),
                QRectF(margin, margin, image.width() - 2 * margin, image.height() - 2 * margin),
                205, back, true);
    } else if (kind == BlankKind::ScannerNoise) {
        // Dust: specks up to a third of a millimetre, and a line drawn by dirt on the glass
        // along the feed.
        std::mt19937 random(11);
        std::uniform_real_distribution<double> across(0, image.width());
        std::uniform_real_distribution<double> down(0, image.height());
        // Diameters in pixels: at 300 dpi the upper bound of 0.35 mm rounds to 4.
        std::uniform_real_distribution<double> size(1, pixels(0.35, dpi));
        for (int speck = 0; speck < 300; ++speck) {
            fillDisc(image, across(random), down(random), size(random), 60);
        }
        fillBox(image, QRect(image.width() * 63 / 100, 0, 3, image.height()), 60);
    }
    page.image = scanned(toPix(image, dpi), 5);
    page.paper = {0, 0, image.width(), image.height()};
    return page;
}

GeneratedPage nearlyEmptyPage(NearlyEmptyKind kind, int dpi) {
    GeneratedPage page;
    QImage image = sheet(kA4Width, kA4Height, dpi);
    const double margin = pixels(22, dpi);
    const QFont font = fontAt(11, dpi, false);
    if (kind == NearlyEmptyKind::OneLine) {
        setText(image, splitWords("Please find the signed contract enclosed."), font,
                QRectF(margin, margin, image.width() - 2 * margin, pixels(20, dpi)), kInk, page);
    } else {
        const std::string footer =
            kind == NearlyEmptyKind::PageFooter ? "Appendix B, Page 7 of 9" : "7";
        const double width = QFontMetricsF(font).horizontalAdvance(QString::fromStdString(footer));
        // The area is as wide as the footer, which centres it. The 10 spare pixels allow for
        // setText adding up widths word by word, which may differ slightly from the width of the
        // whole string; without them the last word could wrap.
        setText(image, splitWords(footer), font,
                QRectF((image.width() - width) / 2, image.height() - pixels(18, dpi), width + 10,
                       pixels(10, dpi)),
                kInk, page);
    }
    page.image = scanned(toPix(image, dpi), 7);
    page.paper = {0, 0, image.width(), image.height()};
    return page;
}

GeneratedPage picturePage(int dpi) {
    GeneratedPage page;
    QImage image = sheet(kA4Width, kA4Height, dpi);
    // A sky from light to dark gray, with shapes of every shade over it.
    for (int row = 0; row < image.height(); ++row) {
        const double down = static_cast<double>(row) / image.height();
        fillBox(image, QRect(0, row, image.width(), 1), static_cast<int>(200 - 140 * down));
    }
    std::mt19937 random(9);
    std::uniform_real_distribution<double> across(0, image.width());
    std::uniform_real_distribution<double> size(pixels(10, dpi), pixels(60, dpi));
    std::uniform_int_distribution<int> tone(30, 220);
    for (int shape = 0; shape < 25; ++shape) {
        const int gray = tone(random);
        const double x = across(random);
        // Stretches the range of page widths to nearly the full height, as A4 is about 1.41 times
        // as tall as it is wide: at 300 dpi, up to 3472 of 3508 rows.
        const double y = across(random) * 1.4;
        const double radiusX = size(random);
        fillEllipse(image, x, y, radiusX, size(random), gray);
    }
    page.image = scanned(toPix(image, dpi), 9);
    page.paper = {0, 0, image.width(), image.height()};
    return page;
}

GeneratedPage sheetOnDarkBacking(int dpi) {
    GeneratedPage page;
    QImage image = sheet(kA4Width, kA4Height, dpi, 40);
    // An A5 sheet, 148 by 210 mm, set off-centre on the A4 scan. The text area is measured from
    // this rectangle, while the recorded boxes count from the corner of the whole scan.
    const QRect paper(pixels(17, dpi), pixels(23, dpi), pixels(148, dpi), pixels(210, dpi));
    fillBox(image, paper, kPaperTone);
    const double margin = pixels(15, dpi);
    setText(image, letterWords(Script::Latin, 150, 2), fontAt(10, dpi, true),
            QRectF(paper.left() + margin, paper.top() + margin, paper.width() - 2 * margin,
                   paper.height() - 2 * margin),
            kInk, page);
    page.image = scanned(toPix(image, dpi), 13);
    page.paper = {paper.left(), paper.top(), paper.width(), paper.height()};
    return page;
}

// Compares the words as a bag, ignoring order: expected "the the cat" against "the cat cat" scores
// 2 of 3. Surplus recognised words do not lower the score, and an empty expectation counts as
// fully met, which also avoids dividing by zero.
double wordAccuracy(const std::vector<std::string>& expected, const server::PageWords& recognised) {
    if (expected.empty()) {
        return 1;
    }
    std::map<std::string, int> found;
    for (const server::WordBox& word : recognised) {
        ++found[trimmed(word.text)];
    }
    int matched = 0;
    for (const std::string& word : expected) {
        // Looking up an unknown word inserts a count of zero, which fails the test. Each match
        // uses up one recognised word, so a repeated word must be recognised as often as it is
        // expected.
        if (int& left = found[trimmed(word)]; left > 0) {
            --left;
            ++matched;
        }
    }
    return static_cast<double>(matched) / static_cast<double>(expected.size());
}

double wordsInOrder(const std::vector<std::string>& expected, const server::PageWords& recognised) {
    if (expected.empty()) {
        return 1;
    }
    // Two rows of the longest common subsequence table suffice, as each row depends only on the
    // one before. Entry j + 1 covers the first j + 1 recognised words; entry 0 stays zero and
    // spares the first column a special case.
    std::vector<std::size_t> previous(recognised.size() + 1, 0);
    std::vector<std::size_t> current(recognised.size() + 1, 0);
    for (const std::string& word : expected) {
        const std::string wanted = trimmed(word);
        for (std::size_t j = 0; j < recognised.size(); ++j) {
            // A match extends the best result without either word; otherwise the better result of
            // dropping one of them carries on. Expected "a b c" against "b a c" ends at 2, a score
            // of 2/3.
            current[j + 1] = trimmed(recognised[j].text) == wanted
                                 ? previous[j] + 1
                                 : std::max(previous[j + 1], current[j]);
        }
        // After the swap `previous` holds the newest row, which is why the result is read from it.
        // The old row is overwritten in the next round.
        std::swap(previous, current);
    }
    return static_cast<double>(previous.back()) / static_cast<double>(expected.size());
}

}  // namespace norvane::testing
