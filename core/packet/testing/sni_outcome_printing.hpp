/*
 * Lets GoogleTest print an outcome by its case and host, and gives tests short builders for the
 * values they expect.
 */
#pragma once

// Test-only: readable SniOutcome values in GoogleTest failure messages.

#include <ostream>
#include <string>

#include "core/ffi/sni_outcome.hpp"
#include "core/flow/overloaded.hpp"

namespace nerit {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SniOutcome. The visitor needs a branch for every alternative, or it does not compile.
inline void PrintTo(const SniOutcome& outcome, std::ostream* out) {
    std::visit(Overloaded{
                   [&](const SniOutcome::Found& found) { *out << "Found(\"" << found.host << "\")"; },
                   [&](const SniOutcome::NeedMore&) { *out << "NeedMore"; },
                   [&](const SniOutcome::Absent&) { *out << "Absent"; },
               },
               outcome.value);
}

}  // namespace nerit

namespace nerit::packet::testing {

inline SniOutcome found(std::string host) { return {SniOutcome::Found{std::move(host)}}; }
inline SniOutcome need_more() { return {SniOutcome::NeedMore{}}; }
inline SniOutcome absent() { return {SniOutcome::Absent{}}; }

}  // namespace nerit::packet::testing
