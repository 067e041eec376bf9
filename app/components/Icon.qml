// A line icon drawn from a small set of named shapes, tinted in one colour.
// Required: name (one of "back", "close", "contacts", "calls", "keypad", "messages", "campaigns",
// "info", "warning", "check", "search", "chevron", "logo", "minimise", "maximise", "grip",
// "phone", "hangup", "erase", "mute", "hold", "voicemail", "transfer", "add", "notes", "audio",
// "record", "spark", "forward", "menu", "edit", "exit", "delete", "send", "lock", "filter",
// "hourglass", "eye", "download", "copy", "refresh", "mood", "backspace", "mail", "headphone",
// "whisper", "barge", "deskphone", "inbound", "outbound", "missed").
import QtQuick

Canvas {
    id: icon
    required property string name
    property color color: Theme.textPrimary
    property real stroke: 1.8

    implicitWidth: 20
    implicitHeight: 20
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const c = getContext("2d");
        const w = width, h = height;
        c.reset();
        c.strokeStyle = icon.color;
        c.fillStyle = icon.color;
        c.lineWidth = icon.stroke;
        c.lineCap = "round";
        c.lineJoin = "round";
        c.beginPath();
        switch (icon.name) {
        case "back":
            c.moveTo(w * 0.8, h * 0.5);
            c.lineTo(w * 0.2, h * 0.5);
            c.moveTo(w * 0.45, h * 0.22);
            c.lineTo(w * 0.2, h * 0.5);
            c.lineTo(w * 0.45, h * 0.78);
            break;
        case "delete":
            c.moveTo(w * 0.18, h * 0.28);
            c.lineTo(w * 0.82, h * 0.28);
            c.moveTo(w * 0.4, h * 0.28);
            c.lineTo(w * 0.4, h * 0.16);
            c.lineTo(w * 0.6, h * 0.16);
            c.lineTo(w * 0.6, h * 0.28);
            c.moveTo(w * 0.27, h * 0.28);
            c.lineTo(w * 0.32, h * 0.86);
            c.lineTo(w * 0.68, h * 0.86);
            c.lineTo(w * 0.73, h * 0.28);
            break;
        case "send":
            c.moveTo(w * 0.12, h * 0.18);
            c.lineTo(w * 0.88, h * 0.5);
            c.lineTo(w * 0.12, h * 0.82);
            c.lineTo(w * 0.24, h * 0.5);
            c.closePath();
            c.moveTo(w * 0.24, h * 0.5);
            c.lineTo(w * 0.55, h * 0.5);
            break;
        case "close":
            c.moveTo(w * 0.25, h * 0.25);
            c.lineTo(w * 0.75, h * 0.75);
            c.moveTo(w * 0.75, h * 0.25);
            c.lineTo(w * 0.25, h * 0.75);
            break;
        case "contacts":
            c.arc(w * 0.5, h * 0.35, w * 0.18, 0, Math.PI * 2);
            c.moveTo(w * 0.15, h * 0.9);
            c.quadraticCurveTo(w * 0.5, h * 0.45, w * 0.85, h * 0.9);
            break;
        case "calls":
            c.moveTo(w * 0.25, h * 0.12);
            c.quadraticCurveTo(w * 0.05, h * 0.35, w * 0.35, h * 0.65);
            c.quadraticCurveTo(w * 0.65, h * 0.95, w * 0.88, h * 0.75);
            break;
        case "filter":
            // Three bars narrowing downwards.
            c.moveTo(w * 0.12, h * 0.28);
            c.lineTo(w * 0.88, h * 0.28);
            c.moveTo(w * 0.26, h * 0.5);
            c.lineTo(w * 0.74, h * 0.5);
            c.moveTo(w * 0.4, h * 0.72);
            c.lineTo(w * 0.6, h * 0.72);
            break;
        case "keypad":
            for (let r = 0; r < 3; ++r)
                for (let k = 0; k < 3; ++k) {
                    c.moveTo(w * (0.25 + 0.25 * k) + w * 0.07, h * (0.25 + 0.25 * r));
                    c.arc(w * (0.25 + 0.25 * k), h * (0.25 + 0.25 * r), w * 0.07, 0, Math.PI * 2);
                }
            break;
        case "messages":
            c.moveTo(w * 0.15, h * 0.2);
            c.lineTo(w * 0.85, h * 0.2);
            c.lineTo(w * 0.85, h * 0.7);
            c.lineTo(w * 0.4, h * 0.7);
            c.lineTo(w * 0.2, h * 0.88);
            c.lineTo(w * 0.2, h * 0.7);
            c.lineTo(w * 0.15, h * 0.7);
            c.closePath();
            break;
        case "campaigns":
            c.moveTo(w * 0.15, h * 0.4);
            c.lineTo(w * 0.6, h * 0.2);
            c.lineTo(w * 0.6, h * 0.8);
            c.lineTo(w * 0.15, h * 0.6);
            c.closePath();
            c.moveTo(w * 0.72, h * 0.35);
            c.lineTo(w * 0.88, h * 0.28);
            c.moveTo(w * 0.72, h * 0.65);
            c.lineTo(w * 0.88, h * 0.72);
            break;
        case "info":
        case "warning":
            c.arc(w * 0.5, h * 0.5, w * 0.4, 0, Math.PI * 2);
            c.moveTo(w * 0.5, h * (icon.name === "info" ? 0.45 : 0.28));
            c.lineTo(w * 0.5, h * (icon.name === "info" ? 0.72 : 0.55));
            c.moveTo(w * 0.5 + 0.5, h * (icon.name === "info" ? 0.3 : 0.7));
            c.lineTo(w * 0.5, h * (icon.name === "info" ? 0.3 : 0.7));
            break;
        case "check":
            c.moveTo(w * 0.2, h * 0.52);
            c.lineTo(w * 0.42, h * 0.74);
            c.lineTo(w * 0.82, h * 0.3);
            break;
        case "mood":
            c.arc(w * 0.5, h * 0.5, w * 0.38, 0, Math.PI * 2);
            c.moveTo(w * 0.68, h * 0.58);
            c.arc(w * 0.5, h * 0.58, w * 0.18, 0, Math.PI);
            c.moveTo(w * 0.38, h * 0.4);
            c.lineTo(w * 0.38, h * 0.42);
            c.moveTo(w * 0.62, h * 0.4);
            c.lineTo(w * 0.62, h * 0.42);
            break;
        case "backspace":
            c.moveTo(w * 0.3, h * 0.25);
            c.lineTo(w * 0.9, h * 0.25);
            c.lineTo(w * 0.9, h * 0.75);
            c.lineTo(w * 0.3, h * 0.75);
            c.lineTo(w * 0.08, h * 0.5);
            c.closePath();
            c.moveTo(w * 0.48, h * 0.38);
            c.lineTo(w * 0.72, h * 0.62);
            c.moveTo(w * 0.72, h * 0.38);
            c.lineTo(w * 0.48, h * 0.62);
            break;
        case "search":
            c.arc(w * 0.43, h * 0.43, w * 0.26, 0, Math.PI * 2);
            c.moveTo(w * 0.62, h * 0.62);
            c.lineTo(w * 0.85, h * 0.85);
            break;
        case "eye":
            c.moveTo(w * 0.08, h * 0.5);
            c.quadraticCurveTo(w * 0.5, h * 0.1, w * 0.92, h * 0.5);
            c.quadraticCurveTo(w * 0.5, h * 0.9, w * 0.08, h * 0.5);
            c.moveTo(w * 0.63, h * 0.5);
            c.arc(w * 0.5, h * 0.5, w * 0.13, 0, Math.PI * 2);
            break;
        case "download":
            c.moveTo(w * 0.5, h * 0.15);
            c.lineTo(w * 0.5, h * 0.65);
            c.moveTo(w * 0.3, h * 0.45);
            c.lineTo(w * 0.5, h * 0.65);
            c.lineTo(w * 0.7, h * 0.45);
            c.moveTo(w * 0.18, h * 0.7);
            c.lineTo(w * 0.18, h * 0.85);
            c.lineTo(w * 0.82, h * 0.85);
            c.lineTo(w * 0.82, h * 0.7);
            break;
        case "copy":
            c.rect(w * 0.32, w * 0.32, w * 0.5, h * 0.5);
            c.moveTo(w * 0.2, h * 0.66);
            c.lineTo(w * 0.18, h * 0.66);
            c.lineTo(w * 0.18, h * 0.18);
            c.lineTo(w * 0.66, h * 0.18);
            c.lineTo(w * 0.66, h * 0.2);
            break;
        case "mail":
            c.rect(w * 0.14, h * 0.26, w * 0.72, h * 0.5);
            c.moveTo(w * 0.16, h * 0.3);
            c.lineTo(w * 0.5, h * 0.54);
            c.lineTo(w * 0.84, h * 0.3);
            break;
        case "refresh":
            c.arc(w * 0.5, h * 0.52, w * 0.3, -Math.PI * 0.35, Math.PI * 1.45);
            c.moveTo(w * 0.72, h * 0.12);
            c.lineTo(w * 0.7, h * 0.3);
            c.lineTo(w * 0.52, h * 0.28);
            break;
        case "chevron":
            c.moveTo(w * 0.25, h * 0.38);
            c.lineTo(w * 0.5, h * 0.62);
            c.lineTo(w * 0.75, h * 0.38);
            break;
        case "forward":
            c.moveTo(w * 0.38, h * 0.25);
            c.lineTo(w * 0.62, h * 0.5);
            c.lineTo(w * 0.38, h * 0.75);
            break;
        case "menu":
            for (let m = 0; m < 3; ++m) {
                c.moveTo(w * 0.2, h * (0.3 + 0.2 * m));
                c.lineTo(w * 0.8, h * (0.3 + 0.2 * m));
            }
            break;
        case "edit":
            c.moveTo(w * 0.2, h * 0.8);
            c.lineTo(w * 0.22, h * 0.62);
            c.lineTo(w * 0.65, h * 0.19);
            c.lineTo(w * 0.81, h * 0.35);
            c.lineTo(w * 0.38, h * 0.78);
            c.closePath();
            break;
        case "exit":
            c.moveTo(w * 0.55, h * 0.2);
            c.lineTo(w * 0.2, h * 0.2);
            c.lineTo(w * 0.2, h * 0.8);
            c.lineTo(w * 0.55, h * 0.8);
            c.moveTo(w * 0.45, h * 0.5);
            c.lineTo(w * 0.85, h * 0.5);
            c.moveTo(w * 0.7, h * 0.35);
            c.lineTo(w * 0.85, h * 0.5);
            c.lineTo(w * 0.7, h * 0.65);
            break;
        case "minimise":
            c.moveTo(w * 0.25, h * 0.55);
            c.lineTo(w * 0.75, h * 0.55);
            break;
        case "maximise":
            c.rect(w * 0.25, h * 0.25, w * 0.5, h * 0.5);
            break;
        case "grip":
            c.moveTo(w * 0.9, h * 0.3);
            c.lineTo(w * 0.3, h * 0.9);
            c.moveTo(w * 0.9, h * 0.6);
            c.lineTo(w * 0.6, h * 0.9);
            break;
        case "phone":
        case "hangup":
            // A handset; turned down for the hang-up.
            if (icon.name === "hangup") {
                c.translate(w / 2, h / 2);
                c.rotate(Math.PI * 0.75);
                c.translate(-w / 2, -h / 2);
            }
            c.moveTo(w * 0.3, h * 0.12);
            c.lineTo(w * 0.18, h * 0.22);
            c.quadraticCurveTo(w * 0.12, h * 0.5, w * 0.45, h * 0.78);
            c.quadraticCurveTo(w * 0.7, h * 0.92, w * 0.8, h * 0.82);
            c.lineTo(w * 0.88, h * 0.7);
            c.lineTo(w * 0.7, h * 0.58);
            c.lineTo(w * 0.6, h * 0.66);
            c.quadraticCurveTo(w * 0.42, h * 0.56, w * 0.34, h * 0.4);
            c.lineTo(w * 0.42, h * 0.3);
            c.closePath();
            break;
        case "erase":
            c.moveTo(w * 0.35, h * 0.22);
            c.lineTo(w * 0.9, h * 0.22);
            c.lineTo(w * 0.9, h * 0.78);
            c.lineTo(w * 0.35, h * 0.78);
            c.lineTo(w * 0.08, h * 0.5);
            c.closePath();
            c.moveTo(w * 0.5, h * 0.38);
            c.lineTo(w * 0.74, h * 0.62);
            c.moveTo(w * 0.74, h * 0.38);
            c.lineTo(w * 0.5, h * 0.62);
            break;
        case "mute":
            c.rect(w * 0.38, h * 0.12, w * 0.24, h * 0.45);
            c.moveTo(w * 0.25, h * 0.45);
            c.quadraticCurveTo(w * 0.25, h * 0.72, w * 0.5, h * 0.72);
            c.quadraticCurveTo(w * 0.75, h * 0.72, w * 0.75, h * 0.45);
            c.moveTo(w * 0.5, h * 0.72);
            c.lineTo(w * 0.5, h * 0.88);
            c.moveTo(w * 0.15, h * 0.15);
            c.lineTo(w * 0.85, h * 0.85);
            break;
        case "copy":
            c.rect(w * 0.34, h * 0.34, w * 0.46, h * 0.46);
            c.moveTo(w * 0.22, h * 0.66);
            c.lineTo(w * 0.2, h * 0.2);
            c.lineTo(w * 0.66, h * 0.2);
            break;
        case "hourglass":
            c.moveTo(w * 0.28, h * 0.18);
            c.lineTo(w * 0.72, h * 0.18);
            c.lineTo(w * 0.28, h * 0.82);
            c.lineTo(w * 0.72, h * 0.82);
            c.lineTo(w * 0.28, h * 0.18);
            break;
        case "hold":
            c.moveTo(w * 0.36, h * 0.22);
            c.lineTo(w * 0.36, h * 0.78);
            c.moveTo(w * 0.64, h * 0.22);
            c.lineTo(w * 0.64, h * 0.78);
            break;
        case "voicemail":
            c.arc(w * 0.28, h * 0.55, w * 0.16, 0, Math.PI * 2);
            c.moveTo(w * 0.88, h * 0.55);
            c.arc(w * 0.72, h * 0.55, w * 0.16, 0, Math.PI * 2);
            c.moveTo(w * 0.28, h * 0.71);
            c.lineTo(w * 0.72, h * 0.71);
            break;
        case "transfer":
            c.moveTo(w * 0.15, h * 0.35);
            c.lineTo(w * 0.85, h * 0.35);
            c.lineTo(w * 0.68, h * 0.2);
            c.moveTo(w * 0.85, h * 0.65);
            c.lineTo(w * 0.15, h * 0.65);
            c.lineTo(w * 0.32, h * 0.8);
            break;
        case "add":
            c.moveTo(w * 0.5, h * 0.2);
            c.lineTo(w * 0.5, h * 0.8);
            c.moveTo(w * 0.2, h * 0.5);
            c.lineTo(w * 0.8, h * 0.5);
            break;
        case "notes":
            c.rect(w * 0.22, h * 0.15, w * 0.56, h * 0.7);
            c.moveTo(w * 0.34, h * 0.38);
            c.lineTo(w * 0.66, h * 0.38);
            c.moveTo(w * 0.34, h * 0.55);
            c.lineTo(w * 0.66, h * 0.55);
            break;
        case "audio":
            c.moveTo(w * 0.15, h * 0.4);
            c.lineTo(w * 0.32, h * 0.4);
            c.lineTo(w * 0.55, h * 0.2);
            c.lineTo(w * 0.55, h * 0.8);
            c.lineTo(w * 0.32, h * 0.6);
            c.lineTo(w * 0.15, h * 0.6);
            c.closePath();
            c.moveTo(w * 0.7, h * 0.35);
            c.quadraticCurveTo(w * 0.8, h * 0.5, w * 0.7, h * 0.65);
            break;
        case "record":
            c.arc(w * 0.5, h * 0.5, w * 0.3, 0, Math.PI * 2);
            break;
        case "spark":
            c.moveTo(w * 0.5, h * 0.1);
            c.lineTo(w * 0.6, h * 0.4);
            c.lineTo(w * 0.9, h * 0.5);
            c.lineTo(w * 0.6, h * 0.6);
            c.lineTo(w * 0.5, h * 0.9);
            c.lineTo(w * 0.4, h * 0.6);
            c.lineTo(w * 0.1, h * 0.5);
            c.lineTo(w * 0.4, h * 0.4);
            c.closePath();
            break;
        case "lock":
            // A padlock: the shackle's arc over the body. Drawn, since no font of the desktop
            // can be relied on to have an emoji for it.
            c.rect(w * 0.22, h * 0.45, w * 0.56, h * 0.42);
            c.moveTo(w * 0.34, h * 0.45);
            c.lineTo(w * 0.34, h * 0.32);
            c.arc(w * 0.5, h * 0.32, w * 0.16, Math.PI, 0);
            c.lineTo(w * 0.66, h * 0.45);
            break;
        case "headphone":
            // A headband over two ear cups.
            c.moveTo(w * 0.2, h * 0.62);
            c.lineTo(w * 0.2, h * 0.5);
            c.arc(w * 0.5, h * 0.5, w * 0.3, Math.PI, 0);
            c.lineTo(w * 0.8, h * 0.62);
            c.rect(w * 0.14, h * 0.56, w * 0.16, h * 0.26);
            c.rect(w * 0.7, h * 0.56, w * 0.16, h * 0.26);
            break;
        case "whisper":
            // A speech bubble with a low voice's two short lines.
            c.moveTo(w * 0.2, h * 0.2);
            c.lineTo(w * 0.8, h * 0.2);
            c.lineTo(w * 0.8, h * 0.64);
            c.lineTo(w * 0.44, h * 0.64);
            c.lineTo(w * 0.28, h * 0.82);
            c.lineTo(w * 0.3, h * 0.64);
            c.lineTo(w * 0.2, h * 0.64);
            c.closePath();
            c.moveTo(w * 0.34, h * 0.36);
            c.lineTo(w * 0.66, h * 0.36);
            c.moveTo(w * 0.34, h * 0.49);
            c.lineTo(w * 0.56, h * 0.49);
            break;
        case "barge":
            // Two people, the second joining with a plus.
            c.arc(w * 0.36, h * 0.32, w * 0.12, 0, Math.PI * 2);
            c.moveTo(w * 0.14, h * 0.82);
            c.quadraticCurveTo(w * 0.14, h * 0.52, w * 0.36, h * 0.52);
            c.quadraticCurveTo(w * 0.58, h * 0.52, w * 0.58, h * 0.82);
            c.moveTo(w * 0.78, h * 0.3);
            c.lineTo(w * 0.78, h * 0.58);
            c.moveTo(w * 0.64, h * 0.44);
            c.lineTo(w * 0.92, h * 0.44);
            break;
        case "deskphone":
            // A base with its keys and the handset lying on top.
            c.rect(w * 0.16, h * 0.42, w * 0.68, h * 0.42);
            c.moveTo(w * 0.12, h * 0.3);
            c.quadraticCurveTo(w * 0.5, h * 0.08, w * 0.88, h * 0.3);
            c.lineTo(w * 0.8, h * 0.4);
            c.lineTo(w * 0.2, h * 0.4);
            c.closePath();
            c.moveTo(w * 0.34, h * 0.56);
            c.lineTo(w * 0.36, h * 0.56);
            c.moveTo(w * 0.49, h * 0.56);
            c.lineTo(w * 0.51, h * 0.56);
            c.moveTo(w * 0.64, h * 0.56);
            c.lineTo(w * 0.66, h * 0.56);
            c.moveTo(w * 0.34, h * 0.7);
            c.lineTo(w * 0.36, h * 0.7);
            c.moveTo(w * 0.49, h * 0.7);
            c.lineTo(w * 0.51, h * 0.7);
            c.moveTo(w * 0.64, h * 0.7);
            c.lineTo(w * 0.66, h * 0.7);
            break;
        case "outbound":
            // An arrow leaving towards the top right.
            c.moveTo(w * 0.26, h * 0.74);
            c.lineTo(w * 0.74, h * 0.26);
            c.moveTo(w * 0.38, h * 0.26);
            c.lineTo(w * 0.74, h * 0.26);
            c.lineTo(w * 0.74, h * 0.62);
            break;
        case "inbound":
            // An arrow coming in towards the bottom left.
            c.moveTo(w * 0.74, h * 0.26);
            c.lineTo(w * 0.26, h * 0.74);
            c.moveTo(w * 0.26, h * 0.38);
            c.lineTo(w * 0.26, h * 0.74);
            c.lineTo(w * 0.62, h * 0.74);
            break;
        case "missed":
            // An arrow that came in and bounced back out, unanswered.
            c.moveTo(w * 0.14, h * 0.41);
            c.lineTo(w * 0.44, h * 0.71);
            c.lineTo(w * 0.86, h * 0.29);
            c.moveTo(w * 0.58, h * 0.29);
            c.lineTo(w * 0.86, h * 0.29);
            c.lineTo(w * 0.86, h * 0.57);
            break;
        case "logo":
            c.moveTo(w * 0.1, h * 0.15);
            c.lineTo(w * 0.5, h * 0.85);
            c.lineTo(w * 0.9, h * 0.15);
            break;
        }
        c.stroke();
    }
}
