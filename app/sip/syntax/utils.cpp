/*
 * Supplies the stack's random values, hex digests, status code tests and the reading of dialled
 * targets and numbers. Every random function here draws from one pool per thread, so a failure of
 * the secure generator can surface from each of them as std::runtime_error. normalizeTarget only
 * prepares a text, and URI::parse decides whether it is a valid URI.
 */
#include "app/sip/syntax/utils.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {
namespace {

// The secure generator's output, drawn a block at a time: each RAND_bytes call costs thousands of
// instructions whatever its size (its DRBG re-keys per call), and tags, branches and Call-IDs
// want a few bytes each, at least one per message sent or answered. Bytes are handed out once
// and the rest of the block stays in this thread's memory only. Not fork-safe, as any buffered
// generator: the SIP stack runs in no forked child.
class RandomPool {
public:
    // Serves a request across block ends: with 4 bytes left, a request for 10 takes those 4,
    // refills, and takes 6 from the new block.
    void take(unsigned char* out, std::size_t n) {
        while (n > 0) {
            if (_next == sizeof _block)
                refill();
            const std::size_t k = std::min(n, sizeof _block - _next);
            std::memcpy(out, _block + _next, k);
            // Handed out once: the copy kept here is wiped as it goes.
            std::memset(_block + _next, 0, k);
            _next += k;
            out += k;
            n -= k;
        }
    }
    unsigned char next() {
        if (_next == sizeof _block)
            refill();
        const unsigned char b = _block[_next];
        _block[_next++] = 0;
        return b;
    }

private:
    void refill() {
        // On failure _next still stands at the end of the block, so the next call tries again
        // instead of handing out wiped bytes.
        if (RAND_bytes(_block, static_cast<int>(sizeof _block)) != 1)
            throw std::runtime_error("secure random generator failed");
        _next = 0;
    }
    unsigned char _block[256];
    // Starts as if used up, so the first request fills the block.
    std::size_t _next = sizeof _block;
};

RandomPool& randomPool() {
    // One pool per thread needs no lock, and no two threads are handed bytes from the same block.
    thread_local RandomPool pool;
    return pool;
}

void randomBytes(unsigned char* out, int n) {
    randomPool().take(out, static_cast<std::size_t>(n));
}

std::uint64_t random64() {
    std::uint64_t v = 0;
    randomBytes(reinterpret_cast<unsigned char*>(&v), sizeof v);
    return v;
}

bool inSet(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

}  // namespace

std::int64_t randomInt() {
    // Results run from 0 to 2147483646; the range itself is not reached.
    constexpr std::uint64_t kRange = 2147483647ULL;
    // Rejection sampling keeps the distribution uniform.
    constexpr std::uint64_t kLimit = UINT64_MAX - (UINT64_MAX % kRange);
    for (;;) {
        const std::uint64_t v = random64();
        // kLimit is a multiple of kRange, so each remainder comes from equally many values. Only
        // the four highest 64-bit values are drawn again.
        if (v < kLimit)
            return static_cast<std::int64_t>(v % kRange);
    }
}

double randomDouble() {
    // The shift leaves 53 bits, as many as a double holds exactly, and the factor is 2 to the
    // power -53. The result is at least 0 and always below 1.
    return static_cast<double>(random64() >> 11) * (1.0 / 9007199254740992.0);
}

std::string createRandomToken(std::size_t size) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(size);
    RandomPool& pool = randomPool();
    // Counts characters written, not bytes drawn, since a rejected byte adds nothing. Size 0 gives
    // an empty text.
    while (out.size() < size) {
        const unsigned char b = pool.next();
        if (b >= 252)
            continue;  // 252 = 7 * 36: keeps every character equally likely
        // The highest accepted byte, 251, leaves 35 and picks "9", the last character.
        out.push_back(kAlphabet[b % 36]);
    }
    return out;
}

std::string newTag() {
    return createRandomToken(10);
}

std::string newBranch() {
    // RFC 3261 has every branch begin with this cookie, which tells the peer that the branch
    // identifies the transaction uniquely.
    return "z9hG4bK" + std::to_string(randomInt());
}

std::string newUUID() {
    unsigned char b[16];
    randomBytes(b, sizeof b);
    // Sets the version digit to 4, for a random UUID.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    // Sets the variant bits, so this byte's first hex digit is 8, 9, a or b.
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(kHex[b[i] >> 4]);
        out.push_back(kHex[b[i] & 0xF]);
    }
    return out;
}

std::string calculateMD5(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fails where the OpenSSL configuration offers no MD5, for instance under a FIPS policy. On
    // success the length is 16, which gives 32 hex digits.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 digest failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 0xF]);
    }
    return out;
}

namespace {
// The size test comes first and guards the indexing, so an empty or short text is simply no match.
bool threeDigits(std::string_view s, char first) {
    return s.size() == 3 && s[0] == first && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' &&
           s[2] <= '9';
}
}  // namespace

bool test1XX(std::string_view statusCode) {
    return threeDigits(statusCode, '1');
}
bool test2XX(std::string_view statusCode) {
    return threeDigits(statusCode, '2');
}
bool test100(std::string_view statusCode) {
    return statusCode == "100";
}

// The target "1001" with the domain "h" becomes sip:1001@h. The domain argument is used only for a
// target without an "@".
std::optional<URI> normalizeTarget(std::string_view target,
                                   std::optional<std::string_view> domain) {
    std::string userPart;
    std::string domainPart;
    // The last "@" separates the domain, so "a@b@h" has the user "a@b", whose own "@" is escaped
    // further down.
    const auto last = target.rfind('@');
    if (last == std::string_view::npos) {
        if (!domain)
            return std::nullopt;
        userPart = std::string(target);
        domainPart = std::string(*domain);
    } else {
        userPart = std::string(target.substr(0, last));
        domainPart = std::string(target.substr(last + 1));
    }
    // "^(sips?|tel):", once, at the start, in any letter case.
    auto startsWithIcase = [&](std::string_view prefix) {
        if (userPart.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = userPart[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i])
                return false;
        }
        return true;
    };
    if (startsWithIcase("sips:"))
        userPart.erase(0, 5);
    else if (startsWithIcase("sip:") || startsWithIcase("tel:"))
        userPart.erase(0, 4);

    // "^[-.()]*\+?[0-9\-.()]+$": separators, an optional "+", then digits and separators.
    constexpr std::string_view kSeparators = "-.()";
    constexpr std::string_view kNumberChars = "0123456789-.()";
    bool phoneLike = false;
    const auto plus = userPart.find('+');
    if (plus == std::string::npos) {
        phoneLike = !userPart.empty();
        for (char c : userPart)
            phoneLike = phoneLike && inSet(c, kNumberChars);
    } else {
        // Something must follow the "+", so "+" alone is not a number. Before it only separators
        // may stand, so "1+2" is not one either.
        phoneLike = plus + 1 < userPart.size();
        for (std::size_t i = 0; i < plus; ++i)
            phoneLike = phoneLike && inSet(userPart[i], kSeparators);
        for (std::size_t i = plus + 1; i < userPart.size(); ++i)
            phoneLike = phoneLike && inSet(userPart[i], kNumberChars);
    }
    // Only a number loses its separators: "+1-(23)45" becomes "+12345", the "+" not being one of
    // them, while "alice.b" keeps its dot.
    if (phoneLike) {
        std::string stripped;
        for (char c : userPart)
            if (!inSet(c, kSeparators))
                stripped.push_back(c);
        userPart = std::move(stripped);
    }
    // The scheme is sip whichever prefix was removed. The domain goes in as written, and a text
    // that the grammar refuses gives none.
    return URI::parse("sip:" + escapeUser(userPart) + "@" + domainPart);
}

bool isDecimal(std::optional<std::string_view> value) {
    if (!value || value->empty())
        return false;
    const std::string text(*value);
    // strtod would also take "inf", "nan", hexadecimal numbers and leading spaces; this filter
    // keeps them out.
    for (char c : text)
        if (!inSet(c, "0123456789+-.eE"))
            return false;
    if (std::isspace(static_cast<unsigned char>(text.front())) ||
        std::isspace(static_cast<unsigned char>(text.back())))
        return false;
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // The whole text must have been read: "1.5e3" passes, but for "1-2" strtod stops after the
    // "1".
    return end == text.c_str() + text.size() && !std::isnan(d);
}

// Infinity counts as decimal here; only NaN does not.
bool isDecimal(double value) {
    return !std::isnan(value);
}

}  // namespace vennari::sip
