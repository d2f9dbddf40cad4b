// libFuzzer target: every read form of the wire channel, in any order, over any bytes arriving in
// pieces of any size, against a model that reads the same forms straight from the whole input.
// Buffer refills and pieces that end inside an item are where a reader goes wrong, so the input
// chooses the piece size as well as the reads.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/wire.h"
#include "common/wire_error.h"
#include "tests/common/memory_stream.h"

namespace {

using norvane::WireChannel;

enum class Form { kInteger, kLine, kRawText, kBlock, kRawFile, kDiscard };

struct Read {
    Form form;
    std::int32_t length;  // raw text, raw file and discard: the length asked for
    std::size_t keep;     // block: how many bytes the caller keeps
};

// How a read ends: its value, or the kind of failure.
enum class Ending { kValue, kPeerClosed, kLimit };

struct Outcome {
    Ending ending = Ending::kValue;
    std::string value;
};

[[noreturn]] void mismatch(std::size_t step, const Outcome& model, const Outcome& channel) {
    std::fprintf(stderr, "read %zu: model ends %d with %zu bytes, channel ends %d with %zu bytes\n",
                 step, static_cast<int>(model.ending), model.value.size(),
                 static_cast<int>(channel.ending), channel.value.size());
    std::abort();
}

// The documented forms, read from the input as one string.
class Model {
  public:
    explicit Model(std::string_view input) : input_(input) {}

    Outcome read(const Read& read) {
        switch (read.form) {
            case Form::kInteger:
                return take(4);
            case Form::kLine:
                return line();
            case Form::kRawText:
            case Form::kRawFile:
            case Form::kDiscard:
                return take(read.length > 0 ? static_cast<std::size_t>(read.length) : 0);
            case Form::kBlock:
                return block(read.keep);
        }
        std::abort();
    }

    std::string_view rest() const { return input_.substr(position_); }

  private:
    Outcome take(std::size_t count) {
        if (rest().size() < count) {
            return {Ending::kPeerClosed, {}};
        }
        Outcome outcome{Ending::kValue, std::string(rest().substr(0, count))};
        position_ += count;
        return outcome;
    }

    Outcome line() {
        const std::size_t lf = rest().find('\n');
        const std::size_t before = lf == std::string_view::npos ? rest().size() : lf;
        if (before > WireChannel::kMaxLineLength) {
            return {Ending::kLimit, {}};
        }
        if (lf == std::string_view::npos) {
            return {Ending::kPeerClosed, {}};
        }
        std::string text(rest().substr(0, lf));
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        position_ += lf + 1;
        return {Ending::kValue, text};
    }

    Outcome block(std::size_t keep) {
        const Outcome prefix = take(4);
        if (prefix.ending != Ending::kValue) {
            return prefix;
        }
        std::uint32_t bits = 0;
        for (const char byte : prefix.value) {
            bits = bits << 8 | static_cast<unsigned char>(byte);
        }
        const auto length = static_cast<std::int32_t>(bits);
        if (length <= 0) {
            return {Ending::kValue, {}};
        }
        Outcome whole = take(static_cast<std::size_t>(length));
        if (whole.ending == Ending::kValue && whole.value.size() > keep) {
            whole.value.resize(keep);
        }
        return whole;
    }

    std::string_view input_;
    std::size_t position_ = 0;
};

std::string asText(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

Outcome readFromChannel(WireChannel& channel, const Read& read) {
    Outcome outcome;
    try {
        switch (read.form) {
            case Form::kInteger: {
                const auto bits = static_cast<std::uint32_t>(channel.readInteger());
                for (int shift = 24; shift >= 0; shift -= 8) {
                    outcome.value += static_cast<char>(bits >> shift & 0xFF);
                }
                break;
            }
            case Form::kLine:
                outcome.value = channel.readLine();
                break;
            case Form::kRawText:
                outcome.value = channel.readRawText(read.length);
                break;
            case Form::kBlock:
                outcome.value = asText(channel.readBlock(read.keep));
                break;
            case Form::kRawFile:
                channel.readRawFile(read.length, [&outcome](std::span<const std::byte> piece) {
                    if (piece.empty()) {
                        std::fprintf(stderr, "a raw file piece without bytes\n");
                        std::abort();
                    }
                    outcome.value += asText(piece);
                });
                break;
            case Form::kDiscard:
                // What was read past shows in the reads that follow.
                channel.discard(read.length);
                break;
        }
    } catch (const norvane::PeerClosedError&) {
        return {Ending::kPeerClosed, {}};
    } catch (const norvane::ProtocolLimitError&) {
        return {Ending::kLimit, {}};
    }
    return outcome;
}

Read nextRead(FuzzedDataProvider& input) {
    Read read{};
    read.form = static_cast<Form>(input.ConsumeIntegralInRange<int>(0, 5));
    // Mostly short lengths, which end inside the input, and now and then any length at all.
    read.length = input.ConsumeBool() ? input.ConsumeIntegral<std::int32_t>()
                                      : input.ConsumeIntegralInRange<std::int32_t>(-2, 300);
    read.keep = input.ConsumeIntegralInRange<std::size_t>(0, 70000);
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // Pieces from one byte to more than the channel's buffer holds.
    const auto pieceSize = input.ConsumeIntegralInRange<std::size_t>(1, 70000);
    std::vector<Read> reads(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (auto& read : reads) {
        read = nextRead(input);
    }
    const std::string bytes = input.ConsumeRemainingBytesAsString();

    norvane::testing::MemoryStream stream(bytes, pieceSize);
    WireChannel channel(stream);
    Model model(bytes);
    for (std::size_t step = 0; step < reads.size(); ++step) {
        Outcome expected = model.read(reads[step]);
        if (reads[step].form == Form::kDiscard) {
            expected.value.clear();
        }
        const Outcome got = readFromChannel(channel, reads[step]);
        if (got.ending != expected.ending || got.value != expected.value) {
            mismatch(step, expected, got);
        }
        if (got.ending != Ending::kValue) {
            // A failed read ends the connection; the channel promises nothing after it.
            return 0;
        }
    }
    // What the reads left is still there, unchanged, and then the stream ends.
    const Read rest{Form::kRawText, static_cast<std::int32_t>(model.rest().size()), 0};
    const Outcome expected{Ending::kValue, std::string(model.rest())};
    const Outcome got = readFromChannel(channel, rest);
    if (got.ending != expected.ending || got.value != expected.value) {
        mismatch(reads.size(), expected, got);
    }
    const Outcome end = readFromChannel(channel, Read{Form::kRawText, 1, 0});
    if (end.ending != Ending::kPeerClosed) {
        mismatch(reads.size() + 1, Outcome{Ending::kPeerClosed, {}}, end);
    }
    return 0;
}
