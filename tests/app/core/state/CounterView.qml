import QtQuick
import Vennari.Test.State

Rectangle {
    width: 400
    height: 300
    color: "white"

    CounterFace { id: counter }

    Text {
        objectName: "countLabel"
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Count: " + counter.count
        font.pixelSize: 24
    }
    Rectangle {
        objectName: "incrementButton"
        anchors.centerIn: parent
        width: 160
        height: 48
        radius: 8
        color: "#2d6cdf"
        Text { anchors.centerIn: parent; text: "Increment"; color: "white" }
        MouseArea { anchors.fill: parent; onClicked: counter.increment() }
    }
}
