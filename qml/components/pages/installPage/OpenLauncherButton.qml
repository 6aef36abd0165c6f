import QtQuick 2.15
import ".."

DarkButton {
    width: 170
    text: "Открыть лаунчер"
}
