// The messages the SIP syntax benchmarks measure, read from the test corpus, and a user agent
// with a fixed configuration for the sanity checks.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip::bench {

std::string corpusMessage(const char* fileName);

class BenchUserAgent : public UserAgentContext {
public:
    const URI& configuredUri() const override { return _uri; }
    std::string_view userAgent() const override { return "Vennari"; }
    bool sessionTimers() const override { return true; }
    std::string_view callIdPrefix() const override { return "zzzzz"; }
    bool contactHasGruu() const override { return false; }
    const ServerTransactionTable* transactions() const override { return &_table; }

private:
    class EmptyTable : public ServerTransactionTable {
    public:
        ServerTransaction* getTransaction(ServerTransactionKind, std::string_view) const override {
            return nullptr;
        }
        std::vector<ServerTransaction*> getAll(ServerTransactionKind) const override { return {}; }
    };
    URI _uri{"sip", "alice", "example.com"};
    EmptyTable _table;
};

// Heap allocations made so far by this process and the bytes they asked for (counted by the
// benchmark's operator new; the allocator's own overhead is not in them).
extern std::atomic<std::size_t> allocationCount;
extern std::atomic<std::size_t> allocatedBytes;

// While recording, each allocation's size and the address it was asked from (for addr2line):
// where a message's heap bytes go, call site by call site.
struct AskedAllocation {
    std::size_t size;
    void* caller;
};
inline constexpr std::size_t kAskedKept = 256;
extern std::atomic<bool> recordAsked;
extern AskedAllocation asked[kAskedKept];
extern std::atomic<std::size_t> askedCount;

}  // namespace vennari::sip::bench
