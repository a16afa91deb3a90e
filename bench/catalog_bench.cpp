// Per-call cost of the catalog and country lookups as the app calls them.
//
// geo_lookup reads the country database named by BRACKENFOLD_COUNTRY_DB, else
// geoip/dbip-country-lite.mmdb under the working directory (scripts/setup
// makes it).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "core/ffi/catalog_functions.hpp"
#include "core/ffi/geo_functions.hpp"

namespace {

using namespace nerit;

// Each case below passes its own id and evidence in through BENCHMARK_CAPTURE. The id stays a C
// string until the call, so any conversion the parameter needs is timed with the lookup.
void CatalogAppIdentity(benchmark::State& state, const char* signing_id, SignerEvidence evidence) {
    for (auto _ : state) benchmark::DoNotOptimize(catalog_app_identity(signing_id, evidence));
}
BENCHMARK_CAPTURE(CatalogAppIdentity, exact_corroborated, "com.google.Chrome", {"EQHXZ8M8AV", false, true});
BENCHMARK_CAPTURE(CatalogAppIdentity, helper_prefix_scan, "com.google.Chrome.helper.Renderer",
                  {"EQHXZ8M8AV", false, true});
BENCHMARK_CAPTURE(CatalogAppIdentity, uncatalogued, "org.example.some.tool", {std::nullopt, std::nullopt, true});

void CatalogHost(benchmark::State& state, const char* host) {
    for (auto _ : state) benchmark::DoNotOptimize(catalog_host(host));
}
BENCHMARK_CAPTURE(CatalogHost, hit, "17-courier.push.apple.com");
BENCHMARK_CAPTURE(CatalogHost, miss, "www.example.org");

void GeoLookup(benchmark::State& state, const char* ip) {
    const char* configured = std::getenv("BRACKENFOLD_COUNTRY_DB");
    // The database is opened before the loop, so the opening is not timed. On failure the return
    // below keeps geo_lookup from running without a database.
    if (!geo_init(configured ? configured : "geoip/dbip-country-lite.mmdb")) {
        state.SkipWithError("no country database: set BRACKENFOLD_COUNTRY_DB");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(geo_lookup(ip));
}
BENCHMARK_CAPTURE(GeoLookup, ipv4, "8.8.8.8");
BENCHMARK_CAPTURE(GeoLookup, ipv6, "2a00:1450:4001::1");
BENCHMARK_CAPTURE(GeoLookup, nat64, "64:ff9b::808:808");

}  // namespace
