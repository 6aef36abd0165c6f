import QtQuick 2.15
import QtTest 1.15
import "qrc:/components/starParticles"

// The star background's fades, scrolling and start/stop semantics.
Item {
    id: root
    width: 400
    height: 500

    Component { id: background; ParticleBackground {} }

    TestCase {
        name: "ParticleBackground"
        when: windowShown

        function parts(bg) {
            return { container: findChild(bg, "starContainer"), image1: findChild(bg, "starImage1"),
                     image2: findChild(bg, "starImage2"), fadeOut: findChild(bg, "starFadeOut"),
                     loop1: findChild(bg, "loopAnimation1"), loop2: findChild(bg, "loopAnimation2") }
        }

        function test_startsItselfAndScales() {
            var bg = createTemporaryObject(background, root)
            var p = parts(bg)
            compare(p.image1.sourceSize.width, 400, "decoded at the width it is shown")
            compare(p.image1.implicitHeight, 1314, "and the picture's height scaled alike")
            compare(p.image1.width, 400)
            compare(p.image1.height, 1314)
            compare(p.image2.height, 1314)
            compare(p.image2.y, 1314, "second copy directly below the first")
            verify(p.loop1.running && p.loop2.running)
            compare(p.loop1.duration, 20000)
            tryCompare(p.container, "opacity", 1, 1000)
            verify(p.image1.y < 0, "scrolling up")
            fuzzyCompare(p.image2.y - p.image1.y, 1314, 0.5)
        }

        function test_otherWidthKeepsCopiesStacked() {
            var bg = createTemporaryObject(background, root, { "anchors.fill": undefined, width: 250, height: 300 })
            var p = parts(bg)
            bg.width = 250
            compare(p.image1.width, 250)
            fuzzyCompare(p.image1.height, 2628 * 250 / 800, 0.01)
            fuzzyCompare(p.image2.y - p.image1.y, p.image1.height, 0.5)
        }

        function test_secondStopDuringFadeOutChangesNothing() {
            var bg = createTemporaryObject(background, root)
            var p = parts(bg)
            tryCompare(p.container, "opacity", 1, 1000)
            var stopped = Date.now()
            bg.stopEmitters()
            wait(400)
            var opacityBefore = p.container.opacity
            bg.stopEmitters()
            verify(p.container.opacity <= opacityBefore)
            verify(p.loop1.running, "still scrolling during the fade-out")
            tryCompare(p.fadeOut, "running", false, 2000)
            var lasted = Date.now() - stopped
            verify(lasted >= 950 && lasted < 1300, "fade-out ended " + lasted + " ms after the first stop")
            compare(p.container.opacity, 0)
            verify(!p.loop1.running && !p.loop2.running)
            compare(p.image1.y, 0, "first copy back home")
            compare(p.image2.y, 1314, "second copy back home")
        }

        function test_startAfterStopBeginsAtHome() {
            var bg = createTemporaryObject(background, root)
            var p = parts(bg)
            wait(300)
            bg.stopEmitters()
            tryCompare(p.fadeOut, "running", false, 2000)
            bg.startEmitters()
            verify(p.loop1.running)
            verify(p.image1.y > -40, "starts from the top, not where it stopped: " + p.image1.y)
            tryCompare(p.container, "opacity", 1, 1000)
            // The second copy follows the first's height binding again.
            fuzzyCompare(p.image2.y - p.image1.y, 1314, 0.5)
        }
    }
}
