/*
 * Exercises the once-cell against a real test database: lookups before and after loading, refused
 * files, a file changed after loading, and racing loads. The fixture gives each test its own empty
 * cell and scratch directory, so no test sees a database that another one loaded.
 */
#include "core/geo/country_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace nerit::geo {
namespace {

namespace fs = std::filesystem;

const std::string test_database = BRACKENFOLD_TEST_COUNTRY_DB;

// A scratch directory of this test's own, removed afterwards.
class CountryLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        scratch_ = fs::temp_directory_path() / ("country-lookup-" + std::to_string(::getpid()) + "-" + info->name());
        fs::create_directories(scratch_);
    }
    void TearDown() override { fs::remove_all(scratch_); }

    std::string write_file(const std::string& name, const std::string& content) const {
        const fs::path path = scratch_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::string copy_of_test_database(const std::string& name) const {
        const fs::path path = scratch_ / name;
        fs::copy_file(test_database, path);
        return path.string();
    }

    fs::path scratch_;
    CountryLookup lookup_;
};

TEST_F(CountryLookupTest, NothingIsPlacedBeforeADatabaseIsLoaded) {
    EXPECT_EQ(lookup_.lookup("8.8.8.8"), std::nullopt);
}

TEST_F(CountryLookupTest, AFailedInitKeepsNothingAndTheFirstDatabaseStays) {
    EXPECT_FALSE(lookup_.init((scratch_ / "missing.mmdb").string()));
    EXPECT_EQ(lookup_.lookup("8.8.8.8"), std::nullopt);
    EXPECT_TRUE(lookup_.init(test_database));
    // The path is missing, yet the result is true because a database is already held.
    EXPECT_TRUE(lookup_.init((scratch_ / "missing.mmdb").string()));
    EXPECT_EQ(lookup_.lookup("8.8.8.8"), "US");
}

TEST_F(CountryLookupTest, PlacesAddressesByTheIpv4AddressTheyCarry) {
    ASSERT_TRUE(lookup_.init(test_database));
    struct Case {
        std::string ip;
        std::optional<std::string> country;
    };
    // 64:ff9b:1::808:808 lies outside the NAT64 /96 prefix, so it is not taken for 8.8.8.8. The
    // last address has 39 characters and seven more zeros make 46, one above the limit.
    const Case cases[] = {
        {"8.8.8.8", "US"},
        {"::ffff:8.8.8.8", "US"},
        {"64:ff9b::808:808", "US"},
        {" \t8.8.8.8\n", "US"},
        {"1.2.3.4", "AU"},
        {"81.2.69.160", "GB"},
        {"2a00:1450:4001::1", "DE"},
        {"2A00:1450:4001:0:0:0:0:1", "DE"},
        {"2400:cb00::1", "JP"},
        {"8.8.9.1", std::nullopt},
        {"10.0.0.1", std::nullopt},
        {"::1", std::nullopt},
        {"64:ff9b:1::808:808", std::nullopt},
        {"[2a00:1450:4001::1]", std::nullopt},
        {"fe80::1%en0", std::nullopt},
        {"08.8.8.8", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
        {std::string(46, '8'), std::nullopt},
        {"2a00:1450:4001:0000:0000:0000:0000:0001" + std::string(7, '0'), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup_.lookup(c.ip), c.country) << c.ip;
}

TEST_F(CountryLookupTest, FilesThatAreNoCountryDatabaseAreRefused) {
    std::string truncated;
    {
        std::ifstream in(test_database, std::ios::binary);
        truncated.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half the file keeps the beginning of a real database but loses its end.
    truncated.resize(truncated.size() / 2);
    const std::string fifo = (scratch_ / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    // The last path continues after a NUL. Passed on as a C string it would end there and open the
    // valid test database, so it must be refused before the open.
    const std::string refused[] = {
        write_file("empty.mmdb", ""),
        write_file("garbage.mmdb", std::string(4096, '\x5a')),
        write_file("truncated.mmdb", truncated),
        scratch_.string(),
        fifo,  // must not block waiting for a writer
        "/dev/null",
        "",
        test_database + std::string(1, '\0') + "ignored",
    };
    // One cell goes through all the refusals, so each failure must leave it empty, and the valid
    // load after the loop shows that it can still be filled.
    for (const auto& path : refused) {
        EXPECT_FALSE(lookup_.init(path)) << path;
        EXPECT_EQ(lookup_.lookup("8.8.8.8"), std::nullopt) << path;
    }
    EXPECT_TRUE(lookup_.init(test_database));
    EXPECT_EQ(lookup_.lookup("8.8.8.8"), "US");
}

TEST_F(CountryLookupTest, AFileChangedAfterLoadingChangesNothing) {
    const std::string path = copy_of_test_database("country.mmdb");
    ASSERT_TRUE(lookup_.init(path));
    // This truncates the same file that was loaded. A mapping of the original would fault on the
    // next access, while the copy in memory still answers.
    fs::resize_file(path, 0);  // rewritten in place, as a plain copy over it does
    EXPECT_EQ(lookup_.lookup("8.8.8.8"), "US");
    fs::remove(path);
    EXPECT_EQ(lookup_.lookup("2a00:1450:4001::1"), "DE");
}

TEST_F(CountryLookupTest, RacingInitsAllSucceedAndAgree) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            // Each thread looks up right after its own init, so a true result must mean that a
            // database is already visible, whichever thread stored it. Failures are only counted
            // here and checked after the join.
            if (!lookup_.init(test_database) || lookup_.lookup("::ffff:8.8.8.8") != "US") ++failures;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace nerit::geo
