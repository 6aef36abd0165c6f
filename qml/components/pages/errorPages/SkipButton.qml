import QtQuick 2.15
import ".."

// Skipping leaves the star background alone.
PaleButton {
    width: 130
    text: "Пропустить"
    labelFamily: golosFont400.name
    stopsStars: false

    FontLoader {
        id: golosFont400
        source: "qrc:/assets/GolosText-VariableFont_wght.ttf"
    }
}
