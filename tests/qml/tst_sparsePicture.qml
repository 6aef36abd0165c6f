import QtQuick 2.15
import QtTest 1.15
import Korvane.Scene 1.0

// The star picture drawn in pieces looks as the whole picture does, wherever the scroll puts it
// (between pixels too, where filtering blends neighbouring rows), and the pieces are few.
Item {
    id: root
    width: 400
    height: 500

    // The window's colour under the stars, as in the installer.
    Rectangle {
        id: frame
        width: 400
        height: 500
        color: "#191C20"
        clip: true

        Image {
            id: whole
            source: "qrc:/assets/stars.png"
            width: 400
            sourceSize.width: width
            height: 2628 * width / 800
            smooth: true
        }

        SparsePicture {
            id: pieces
            source: "qrc:/assets/stars.png"
            width: 400
            sourceSize.width: width
            height: 2628 * width / 800
        }
    }

    TestCase {
        name: "SparsePicture"
        when: windowShown

        function show(item, y) {
            whole.visible = item === whole
            pieces.visible = item === pieces
            item.y = y
            waitForRendering(frame)
            return grabImage(frame)
        }

        // The largest difference of one colour channel between the two pictures.
        function largestDifference(first, second) {
            var largest = 0
            for (var y = 0; y < first.height; ++y) {
                for (var x = 0; x < first.width; ++x) {
                    var a = first.pixel(x, y), b = second.pixel(x, y)
                    largest = Math.max(largest, Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b))
                }
            }
            return Math.round(largest * 255)
        }

        function test_sameAsTheWholePicture_data() {
            return [
                { tag: "at rest", y: 0 },
                { tag: "a quarter of a pixel up", y: -0.25 },
                { tag: "between two pixels", y: -100.5 },
                { tag: "mid-way, three quarters", y: -657.75 },
                { tag: "near the end of a loop", y: -1000.4 },
            ]
        }

        function test_sameAsTheWholePicture(data) {
            compare(pieces.implicitWidth, 400)
            compare(pieces.implicitHeight, 1314)
            var expected = show(whole, data.y)
            var drawn = show(pieces, data.y)
            verify(largestDifference(expected, drawn) <= 1, "differs by " + largestDifference(expected, drawn))
        }

        function test_fewPieces() {
            verify(pieces.pieceCount > 0)
            // Every piece is at most one tile row high: their number bounds the area filled.
            verify(pieces.pieceCount < 400, pieces.pieceCount + " pieces")
        }
    }
}
