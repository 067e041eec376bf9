// Contacts and colleagues at the sizes large companies reach:
//
//   StoreSyncedContacts    20,000 contacts written as the synchronisation writes them, pages of
//                          50 in one transaction each
//   LocalSearch            one search of the contact list holding 20,000 contacts that finds
//                          enough local hits not to ask the service (name and number match)
//   StoreColleagues        2,000 colleagues written in pages of 100 with the live-presence rule
//
// Target: a local search under 10 ms at 20,000 contacts. The resident memory that the contact
// list holder adds at that size is printed as a counter ("holder_kb").
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fstream>

#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/features/contacts/bloc/contact_bloc.h"
#include "app/features/contacts/data/teammate_repository_impl.h"
#include "app/features/presence/domain/live_presence.h"
#include "bench/support/resident_memory.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/features/contacts/contacts_fakes.h"

namespace vennari {
namespace {

// A multiple of 50, the page size in StoreSyncedContacts. The page count is an integer division
// (20,000 / 50 = 400), so another size would leave the last contacts unwritten while the item rate
// still counts them.
constexpr int kContacts = 20000;
// A multiple of 100 for the pages in StoreColleagues: 2,000 / 100 gives 20 pages, and the last
// colleague, 1999, lands in page 19. With 2,050 the division would still give 20 pages, but
// colleague 2000 would index page 20, past the end.
constexpr int kColleagues = 2000;

using bench::residentKb;

// The record depends on i alone, so every run stores the same data. Ids and phone numbers are
// distinct for each i, while a first name comes back every 5,000 contacts.
Contact contact(int i) {
    Contact c;
    c.id = "c" + std::to_string(i);
    c.firstName = "First" + std::to_string(i % 5000);
    // Multiples of 97 from 0 to 19,982 make 207 contacts named Quinn among 20,000; they are what
    // LocalSearch looks for.
    c.lastName = (i % 97 == 0) ? "Quinn" : "Smith" + std::to_string(i);
    c.type = "CRM";
    c.entity = "Lead";
    c.companyName = "Company " + std::to_string(i % 300);
    c.phoneNumbers = {"+1555" + std::to_string(1000000 + i)};
    c.emails = {"person" + std::to_string(i) + "@example.com"};
    return c;
}

void StoreSyncedContacts(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // A new fixture for each iteration, so that the pages do not meet ids saved by the
        // iteration before. It is set up with the timer paused, as are the pages.
        test::StoreFixture fixture;
        auto repo = makeContactRepository(fixture.store(), {});
        std::vector<std::vector<Contact>> pages;
        for (int p = 0; p < kContacts / 50; ++p) {
            std::vector<Contact> page;
            for (int i = 0; i < 50; ++i)
                page.push_back(contact(p * 50 + i));
            pages.push_back(std::move(page));
        }
        state.ResumeTiming();
        for (const auto& page : pages)
            repo->saveContacts(page);
        // Still inside the timed part: the figure holds the 400 page saves and one read of all
        // contacts.
        benchmark::DoNotOptimize(fixture.store().getContacts().size());
    }
    state.SetItemsProcessed(state.iterations() * kContacts);
}

void LocalSearch(benchmark::State& state) {
    test::StoreFixture fixture;
    FakeClock clock;
    test::FakeUser user;
    User u;
    u.id = "me";
    u.role = "AGENT";
    user.user = u;
    // Read after the store and the fakes exist but before the bloc does, so the difference taken
    // after the fill leaves their cost out.
    const long before = residentKb();
    ContactBlocDeps d;
    // The dependencies point at locals declared above the bloc. Locals are destroyed in reverse
    // order, so the bloc goes first and its pointers stay valid; keep that order.
    d.storage = &fixture.store();
    d.clock = &clock;
    d.user = &user;
    d.serviceFactory = [] { return std::make_shared<test::FakeContactService>(); };
    ContactBloc bloc(std::move(d));
    for (int i = 0; i < kContacts; ++i)
        bloc.updateContactInAllContact(contact(i));
    state.counters["holder_kb"] = static_cast<double>(residentKb() - before);
    size_t shown = 0;
    // Subscribed after the fill, so the 20,000 updates are not delivered here one by one. The
    // listener writes to shown by reference, which is why shown is declared before the
    // subscription.
    auto sub =
        bloc.contactStream().listen([&](const std::vector<Contact>& l) { shown = l.size(); });
    for (auto _ : state) {
        bloc.add(SearchEvent{"Quinn"});
        benchmark::DoNotOptimize(shown);
    }
    // Length of the last list the stream delivered. A 0 here means the timings are not those of a
    // search with hits.
    state.counters["hits"] = static_cast<double>(shown);
}

void StoreColleagues(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        test::StoreFixture fixture;
        // The remembered presences are static state that outlives an iteration, unlike the
        // fixture. Clearing them first gives each iteration the same start: every tenth colleague,
        // 200 in all, remembered as Busy.
        LivePresence::clearForTesting();
        for (int i = 0; i < kColleagues; i += 10)
            LivePresence::remember("t" + std::to_string(i), "Busy");
        auto repo = makeTeammateRepository(fixture.store(), {});
        std::vector<std::vector<teammates::Teammate>> pages(kColleagues / 100);
        for (int i = 0; i < kColleagues; ++i) {
            teammates::Teammate t;
            t.id = "t" + std::to_string(i);
            t.firstName = "Mate" + std::to_string(i);
            // Differs from the remembered "Busy", so for those 200 colleagues the page and the
            // live value disagree and the rule has a choice to make.
            t.presence = "available";
            t.teamIds = std::vector<std::string>{"team" + std::to_string(i % 20)};
            pages[static_cast<size_t>(i / 100)].push_back(std::move(t));
        }
        // One hour back, so the request counts as older than the presences remembered just above.
        const auto requestedAt = std::chrono::system_clock::now() - std::chrono::hours(1);
        state.ResumeTiming();
        for (const auto& page : pages)
            repo->saveTeammates(page, requestedAt);
        benchmark::DoNotOptimize(fixture.store().getTeammates().size());
    }
    state.SetItemsProcessed(state.iterations() * kColleagues);
}

// A fixed count, because each iteration also pays for an untimed setup that builds 20,000
// contacts. LocalSearch sets up once, outside its loop, and lets the library choose.
BENCHMARK(StoreSyncedContacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LocalSearch)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreColleagues)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vennari

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created before the benchmarks run and alive until main returns, so Qt code they reach finds
    // an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
