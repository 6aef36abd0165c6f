import QtQuick 2.15
import ".."

DarkButton {
    width: 80
    text: "Далее"
}
