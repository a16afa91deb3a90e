// The monitor's small wordings that follow a number or a record's fields.
// Numbers are written with String() of an integer: plain decimal digits,
// never the locale's grouping separators.
.pragma library

function digits(n) {
    return String(Math.trunc(Number(n)))
}

// "1 connection", otherwise the total and " connections" (0 included).
function connectionLabel(total) {
    return Math.trunc(total) === 1 ? "1 connection" : digits(total) + " connections"
}

// What a category header says of its applications.
function processCount(count) {
    return Math.trunc(count) === 1 ? "1 process" : digits(count) + " processes"
}

// The status chip's words; the blocked chip carries the number while any
// connection is blocked.
function chipLabel(filter, blockedCount) {
    if (filter === 0) return "All"
    if (filter === 1) return "Allowed"
    return blockedCount >= 1 ? "Blocked · " + digits(blockedCount) : "Blocked"
}

// Where an application's shown name comes from.
function nameHelp(identityNote, isRecognized, bundleId, identityVerified) {
    if (identityNote !== undefined && identityNote !== null) return String(identityNote)
    if (!isRecognized) {
        return "Name derived from the program's identity: its app id, its package or its file. Brackenfold has no catalog entry for this program."
    }
    return "Name from Brackenfold's offline catalog, matched on the identifier " + bundleId + ". "
        + (identityVerified ? "Its executable matches the checksum its package recorded, which supports that identity."
                            : "The identifier comes from the program's app id, package or path; nothing vouches for it further.")
}

// The help of an endpoint's address: a NAT64 destination names the address
// the network actually reported.
function addressHelp(ip, rawIP) {
    if (rawIP.length === 0 || rawIP === ip) return "Remote address"
    return "Remote address. Your network reported " + rawIP + ", a NAT64 address carrying this IPv4 destination."
}

function mergeHelp(count) {
    return digits(count) + " connections to this endpoint"
}

// The tooltip of a one-line text: the help first when there is one.
function oneLineTip(text, help) {
    return help === undefined || help === null ? text : help + "\n" + text
}

// The placeholder's message when connections exist but none pass: the
// search as typed wins over the status filter's label.
function filteredEmptyMessage(searchText, filter) {
    if (searchText.length > 0) {
        return "No connection matches “" + searchText + "”. Clear the search or switch the filter back to All."
    }
    return "Nothing here is " + chipLabel(filter, 0).toLowerCase()
        + " right now. Switch back to All to see every connection."
}
