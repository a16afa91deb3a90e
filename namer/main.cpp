// brackenfold-namer: learns the server name behind each outbound TLS and QUIC
// connection of this host from the packets themselves, and keeps
// sni-names.json in the shared directory so the app can name connections it
// only knows by address. Runs as root under its systemd unit; takes no
// arguments.

#include "core/capture/monotonic_clock.hpp"
#include "namer/names_file.hpp"
#include "namer/namer_run.hpp"

int main() {
    using namespace brackenfold;
    const namer::NamesFile file(shared::SharedStore::system());
    return namer::runNamer({
        .openCapture = namer::openLiveCapture,
        .clock = nerit::capture::system_monotonic_clock(),
        .writer = [&file](const namer::NameEntries& entries) { return file.write(entries); },
    });
}
