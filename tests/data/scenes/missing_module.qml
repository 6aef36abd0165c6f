import QtQuick 2.15
import Korvane.Missing 1.0

Item {
}
