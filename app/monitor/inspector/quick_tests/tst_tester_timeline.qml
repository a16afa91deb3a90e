import QtQuick
import QtTest
import Brackenfold.Inspector

// The packet of the connection tester sampled as it runs, for both
// outcomes, against the script's timeline: it shows at 250 ms and travels
// to the gate until 1100 ms; blocked, it is thrown back to 0.44 fading out
// within 450 ms; allowed, it travels on to the destination until 1900 ms
// and fades within 200 ms from 1950 ms. Replay puts it back without motion.
TestCase {
    id: testCase
    name: "TesterTimeline"
    when: windowShown
    visible: true
    width: 480
    height: 420

    Component {
        id: sheetComponent
        ConnectionTesterSheet {
            appName: "Mail"
            destination: "mail.example.com"
        }
    }

    // Samples of the packet every frame for `ms`: time since the run
    // started, progress and opacity.
    function sample(packet, ms) {
        const start = Date.now()
        const samples = []
        while (Date.now() - start < ms) {
            samples.push({ t: Date.now() - start, progress: packet.progress, opacity: packet.opacity })
            wait(10)
        }
        return samples
    }

    function within(samples, from, to) {
        return samples.filter(s => s.t >= from && s.t <= to)
    }

    function describe(samples) {
        return samples.map(s => s.t + ":" + s.progress.toFixed(3) + "/" + s.opacity.toFixed(2)).join(" ")
    }

    function runOf(blocked) {
        const sheet = createTemporaryObject(sheetComponent, testCase, { blocked: blocked })
        const packet = findChild(sheet, "testerPacket")
        sheet.tester.replay()
        return { sheet: sheet, packet: packet, samples: sample(packet, 2400) }
    }

    function checkTheWayToTheGate(samples) {
        const all = describe(samples)
        // Hidden at the application until 250 ms.
        verify(within(samples, 0, 200).every(s => s.opacity === 0 && s.progress === 0), all)
        // Travelling, not jumping: between the application and the gate.
        verify(within(samples, 500, 950).some(s => s.progress > 0.03 && s.progress < 0.45 && s.opacity === 1), all)
        // Never past the gate on the way there.
        verify(within(samples, 0, 1050).every(s => s.progress <= 0.5), all)
    }

    function test_blocked_the_packet_travels_to_the_gate_and_is_thrown_back() {
        const run = runOf(true)
        const samples = run.samples
        const all = describe(samples)
        checkTheWayToTheGate(samples)
        // Thrown back and fading at once, within 450 ms of the gate.
        verify(within(samples, 1150, 1450).some(s => s.progress > 0.44 && s.progress < 0.5
                                                       && s.opacity > 0 && s.opacity < 1), all)
        const last = samples[samples.length - 1]
        verify(Math.abs(last.progress - 0.44) < 0.001 && last.opacity === 0, all)
        verify(within(samples, 1700, 2400).every(s => Math.abs(s.progress - 0.44) < 0.001 && s.opacity === 0), all)
    }

    function test_allowed_the_packet_travels_on_to_the_destination_and_fades() {
        const run = runOf(false)
        const samples = run.samples
        const all = describe(samples)
        checkTheWayToTheGate(samples)
        // On its way from the gate to the destination, fully shown.
        verify(within(samples, 1250, 1750).some(s => s.progress > 0.55 && s.progress < 0.97 && s.opacity === 1),
               all)
        // Arrived before it fades, and fading within 200 ms.
        verify(within(samples, 1900 + 30, 1950 - 5).every(s => s.progress > 0.99), all)
        verify(within(samples, 2250, 2400).every(s => s.progress === 1 && s.opacity === 0), all)
    }

    function test_replay_puts_the_packet_back_without_motion() {
        const run = runOf(true)
        run.sheet.tester.replay()
        compare(run.packet.progress, 0)
        compare(run.packet.opacity, 0)
        wait(60)
        compare(run.packet.progress, 0)
        compare(run.packet.opacity, 0)
    }
}
