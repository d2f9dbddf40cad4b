#pragma once

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::server::delivery {

// What a pattern's fields stand for in one file's name.
struct NameFacts {
    // The job's local time.
    std::tm time{};
    // The destination's counter for the job (file_counter.h).
    std::uint64_t number = 0;
    std::string scanner;
    std::string destination;
    // The page's number in its job (a document: 1).
    int page = 1;
};

// A pattern that cannot be used, with the reason.
class PatternError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A name made of literal text and fields in braces, read once at start:
//
//   {yyyy} {yy} {mm} {dd}     the job's year, month and day (run together: {yyyymmdd})
//   {HH} {MM} {SS}            its hour, minute and second ({HHMMSS})
//   {n}  {n:4}                the destination's counter, which never repeats (4: zero-padded)
//   {page}  {page:3}          the page's number in its job
//   {scanner}  {destination}  the scanner's and the destination's names
//   {{  }}                    a brace
//
// As a file name (`FileName`), slashes make folders below the destination's own
// ("{yyyy}/{mm}/scan-{yyyy}{mm}{dd}-{HHMMSS}-{n}.pdf"). Refused there: an absolute name, an empty
// name or folder, "." and "..", a name or folder that begins with a dot (hidden, and the dot-names
// files are written under while they are incomplete), and characters that file systems and network
// shares take otherwise (control characters and \ : * ? " < > |). What the scanner's and the
// destination's names bring in is made safe the same way as it is filled in (such characters and a
// leading dot become "_", a slash too). As one line of text (`Text`, a mail's subject) only control
// characters are refused, and those the fields bring in become blanks.
class NamePattern {
  public:
    enum class Use { FileName, Text };

    // Throws PatternError naming the pattern and what is wrong with it.
    static NamePattern parse(std::string_view text, Use use);

    std::string expand(const NameFacts& facts) const;
    const std::string& text() const { return text_; }
    bool usesPage() const;

  private:
    enum class Field {
        Literal,
        Year4,
        Year2,
        Month,
        Day,
        Hour,
        Minute,
        Second,
        Number,
        Page,
        Scanner,
        Destination
    };
    struct Piece {
        Field field = Field::Literal;
        std::string text;  // a literal's text
        int width = 0;     // of a number, zero-padded
    };

    std::string text_;
    Use use_ = Use::FileName;
    std::vector<Piece> pieces_;
};

}  // namespace norvane::server::delivery
