// Scores code page detectors side by side on snippets of Russian text: enca, uchardet,
// librcd and the program's own detectEncoding.
//
// The texts (a corpus part written by corpus.py: UTF-8, each ended by a NUL) become technical
// prose: Latin words and numbers are mixed in between the Russian words. From each text come
// snippets of 8, 16, 32, 64 and 256 characters, each starting at a word, that are Russian
// text (at least half of their characters Cyrillic letters). Each snippet is encoded in
// CP866, CP1251, KOI8-R and UTF-8, as it is and in capitals, and given alone to every
// detector: the snippet is the whole sample, as a short file would be. Only the exact code
// page counts as right.
//
// Usage: DetectionEval CORPUS [--errors N]   (N: show the first N mistakes of the own model)

#include "codepages/CodePageCharacters.h"
#include "codepages/CodePageNames.h"
#include "codepages/Detection.h"
#include "codepages/Utf8.h"

#include <enca.h>
#include <librcd.h>
#include <uchardet/uchardet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using qts::CodePage;
// A detector's answer: the code page it names, none for ASCII, unknown or no answer.
using Answer = std::optional<CodePage>;

constexpr std::array<std::size_t, 5> lengths{8, 16, 32, 64, 256};
constexpr std::size_t snippetsPerText = 4;
constexpr auto pages = qts::allCodePages;

// A small deterministic generator, so every run scores the same snippets.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

// The corpus is UTF-8; a byte that is not is left out.
std::u32string decodeUtf8(const std::string& s) {
    std::u32string out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const qts::Utf8Sequence sequence = qts::readUtf8(bytes + i, s.size() - i);
        if (sequence.status != qts::Utf8Sequence::Status::Character) {
            ++i;
            continue;
        }
        out.push_back(sequence.character);
        i += sequence.length;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) qts::appendUtf8(out, c);
    return out;
}

std::string encode(std::u32string_view text, CodePage page) {
    if (!qts::isSingleByte(page)) return encodeUtf8(text);
    std::string out;
    for (const char32_t c : text) {
        const int b = qts::byteOf(page, c);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

bool isCyrillic(char32_t c) { return (c >= U'\u0410' && c <= U'\u044F') || c == U'\u0401' || c == U'\u0451'; }

char32_t upper(char32_t c) {
    if (c >= U'\u0430' && c <= U'\u044F') return c - 0x20;
    if (c == U'\u0451') return U'\u0401';
    if (c >= 'a' && c <= 'z') return c - 0x20;
    return c;
}

// Words of technical prose that are not Russian: names, commands, options, units, numbers.
constexpr const char32_t* latinWords[] = {
    U"Linux", U"Debian", U"GNU", U"file", U"printf()", U"TCP/IP", U"root", U"make", U"/usr/bin",
    U"HTTP", U"config", U"x86_64", U"UTF-8", U"--help", U"PostgreSQL", U"e-mail", U"OK",
    U"Windows", U"MS-DOS", U"C++", U"API", U"SSH", U"kernel", U"bash", U"USB", U"IBM PC", U"ls -l",
    U"the", U"of", U"and", U"server", U"error", U"CPU", U"Intel", U"ASCII", U"emacs", U"vi",
};

std::u32string number(Random& random) {
    static constexpr const char32_t* forms[] = {U"1", U"2", U"10", U"42", U"100", U"2024", U"3.14",
                                                U"50%", U"1998", U"0x1F", U"8080", U"640K", U"12:30"};
    return forms[random.below(std::size(forms))];
}

// Mixes Latin words and numbers in between the words of a text, as technical prose has them.
std::u32string technicalProse(std::u32string_view text, Random& random) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] != ' ') continue;
        const std::size_t roll = random.below(100);
        if (roll < 10) out += latinWords[random.below(std::size(latinWords))], out.push_back(' ');
        else if (roll < 14) out += number(random), out.push_back(' ');
    }
    return out;
}

// Up to snippetsPerText snippets of `length` characters, each starting at a word, that are
// Russian text.
std::vector<std::u32string> snippets(const std::u32string& text, std::size_t length, Random& random) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + length <= text.size(); ++i)
        if (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n') starts.push_back(i);
    std::vector<std::u32string> out;
    std::size_t from = starts.empty() ? 0 : random.below(std::min<std::size_t>(starts.size(), 8));
    for (std::size_t k = from; k < starts.size() && out.size() < snippetsPerText;) {
        std::u32string s = text.substr(starts[k], length);
        const auto cyrillic = static_cast<std::size_t>(std::count_if(s.begin(), s.end(), isCyrillic));
        if (cyrillic * 2 >= length) {
            out.push_back(std::move(s));
            const std::size_t next = starts[k] + length;
            while (k < starts.size() && starts[k] < next) ++k;
        } else {
            ++k;
        }
    }
    return out;
}

// The answers of the detectors, as code pages.
Answer fromName(const char* name) { return qts::codePageByName(name); }

class Enca {
public:
    Enca() : analyser_(enca_analyser_alloc("ru")) {
        // As lenient as it goes: answer on the smallest sample instead of refusing it.
        enca_set_significant(analyser_, 1);
        enca_set_termination_strictness(analyser_, 0);
        enca_set_filtering(analyser_, 0);
    }
    ~Enca() { enca_analyser_free(analyser_); }
    Enca(const Enca&) = delete;
    Enca& operator=(const Enca&) = delete;
    Answer operator()(const std::string& sample) {
        const EncaEncoding e = enca_analyse_const(analyser_, reinterpret_cast<const unsigned char*>(sample.data()),
                                                  sample.size());
        const char* name = enca_charset_name(e.charset, ENCA_NAME_STYLE_ICONV);
        return name ? fromName(name) : std::nullopt;
    }

private:
    EncaAnalyser analyser_;
};

class Uchardet {
public:
    Uchardet() : handle_(uchardet_new()) {}
    ~Uchardet() { uchardet_delete(handle_); }
    Uchardet(const Uchardet&) = delete;
    Uchardet& operator=(const Uchardet&) = delete;
    Answer operator()(const std::string& sample) {
        uchardet_reset(handle_);
        uchardet_handle_data(handle_, sample.data(), sample.size());
        uchardet_data_end(handle_);
        return fromName(uchardet_get_charset(handle_));
    }

private:
    uchardet_t handle_;
};

Answer librcd(const std::string& sample) {
    switch (rcdGetRussianCharset(sample.data(), static_cast<int>(sample.size()))) {
    case RUSSIAN_CHARSET_WIN: return CodePage::Windows1251;
    case RUSSIAN_CHARSET_KOI: return CodePage::Koi8R;
    case RUSSIAN_CHARSET_UTF8: return CodePage::Utf8;
    case RUSSIAN_CHARSET_ALT: return CodePage::Cp866;
    default: return std::nullopt;
    }
}

struct Tally {
    std::size_t total = 0;
    std::size_t right = 0;
    std::size_t unknown = 0;
    std::size_t confidentlyWrong = 0; // wrong with confidence 0.99 or more
    double percent() const { return total ? 100.0 * static_cast<double>(right) / static_cast<double>(total) : 0; }
};

constexpr std::array<const char*, 4> candidateNames{"enca", "uchardet", "librcd", "qts-decoder"};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: DetectionEval CORPUS [--errors N]\n";
        return 2;
    }
    std::size_t showErrors = 0;
    if (argc >= 4 && std::strcmp(argv[2], "--errors") == 0) showErrors = std::stoul(argv[3]);
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "DetectionEval: " << argv[1] << ": cannot open\n";
        return 1;
    }
    std::vector<std::u32string> texts;
    for (std::string text; std::getline(in, text, '\0');) texts.push_back(decodeUtf8(text));

    Enca enca;
    Uchardet uchardet;
    // [candidate][length][capitals]
    std::array<std::array<std::array<Tally, 2>, lengths.size()>, 4> tallies{};
    std::map<std::string, std::size_t> confusions; // own model: "page -> answer"
    // Own model, all lengths: answers and right answers by confidence.
    constexpr std::array<double, 5> bucketFloors{0.0, 0.9, 0.99, 0.999, 0.9999};
    std::array<std::array<std::size_t, 2>, bucketFloors.size()> calibration{};
    std::array<std::size_t, lengths.size()> snippetCount{};
    Random random(20240601);
    for (const std::u32string& raw : texts) {
        const std::u32string text = technicalProse(raw, random);
        for (std::size_t l = 0; l < lengths.size(); ++l) {
            for (const std::u32string& plain : snippets(text, lengths[l], random)) {
                ++snippetCount[l];
                std::u32string capitals = plain;
                std::transform(capitals.begin(), capitals.end(), capitals.begin(), upper);
                for (std::size_t caps = 0; caps < 2; ++caps) {
                    const std::u32string& snippet = caps ? capitals : plain;
                    for (const CodePage page : pages) {
                        const std::string bytes = encode(snippet, page);
                        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
                        const qts::Detection own = qts::detectEncoding({data, bytes.size()});
                        const std::array<Answer, 4> answers{enca(bytes), uchardet(bytes), librcd(bytes), own.page};
                        for (std::size_t c = 0; c < 4; ++c) {
                            Tally& t = tallies[c][l][caps];
                            ++t.total;
                            t.right += answers[c] == page;
                        }
                        if (own.page || own.ascii) {
                            std::size_t b = bucketFloors.size() - 1;
                            while (own.confidence < bucketFloors[b]) --b;
                            ++calibration[b][0];
                            calibration[b][1] += own.page == page;
                        }
                        Tally& mine = tallies[3][l][caps];
                        if (!own.page && !own.ascii) ++mine.unknown;
                        else if (own.page != page) {
                            if (own.confidence >= 0.99) ++mine.confidentlyWrong;
                            ++confusions[std::string(qts::codePageName(page)) + " -> " +
                                         std::string(qts::detectedName(own))];
                        }
                        if (own.page != page && showErrors > 0) {
                            --showErrors;
                            std::cout << "  " << qts::codePageName(page) << " taken for "
                                      << qts::detectedName(own) << " (" << own.confidence << ", runner-up "
                                      << qts::detectedName(own.runnerUp) << "): " << encodeUtf8(snippet) << "\n";
                        }
                    }
                }
            }
        }
    }

    std::printf("%zu texts; snippets per length:", texts.size());
    for (std::size_t l = 0; l < lengths.size(); ++l) std::printf(" %zu: %zu", lengths[l], snippetCount[l]);
    std::printf(" (each in 4 code pages, plain and in capitals)\n\n");
    std::printf("%% right, exact code page             |");
    for (const std::size_t length : lengths) std::printf(" %7zu", length);
    std::printf("\n------------------------------------+");
    for (std::size_t l = 0; l < lengths.size(); ++l) std::printf("--------");
    std::printf("\n");
    for (std::size_t c = 0; c < 4; ++c) {
        for (std::size_t row = 0; row < 3; ++row) {
            static constexpr const char* rows[] = {"plain", "capitals", "mix, 1/5 in capitals"};
            std::printf("%-12s %-23s |", candidateNames[c], rows[row]);
            for (std::size_t l = 0; l < lengths.size(); ++l) {
                const auto& t = tallies[c][l];
                const double p = row < 2 ? t[row].percent() : 0.8 * t[0].percent() + 0.2 * t[1].percent();
                std::printf(" %7.2f", p);
            }
            std::printf("\n");
        }
    }
    std::printf("\nqts-decoder, \"unknown\" (%% of snippets, plain / capitals):\n ");
    for (std::size_t l = 0; l < lengths.size(); ++l) {
        const auto& t = tallies[3][l];
        std::printf(" %zu: %.2f / %.2f", lengths[l], 100.0 * static_cast<double>(t[0].unknown) / static_cast<double>(t[0].total),
                    100.0 * static_cast<double>(t[1].unknown) / static_cast<double>(t[1].total));
    }
    std::printf("\nqts-decoder, wrong with confidence >= 0.99 (snippets):");
    for (std::size_t l = 0; l < lengths.size(); ++l)
        std::printf(" %zu: %zu", lengths[l], tallies[3][l][0].confidentlyWrong + tallies[3][l][1].confidentlyWrong);
    std::printf("\nqts-decoder, %% right by confidence:");
    for (std::size_t b = 0; b < bucketFloors.size(); ++b)
        std::printf(" >= %g: %.3f (%zu);", bucketFloors[b],
                    calibration[b][0] ? 100.0 * static_cast<double>(calibration[b][1]) / static_cast<double>(calibration[b][0]) : 0.0,
                    calibration[b][0]);
    std::printf("\nqts-decoder, wrong answers:");
    for (const auto& [what, count] : confusions) std::printf(" %s %zu;", what.c_str(), count);
    std::printf("\n");
    return 0;
}
