// A modal over the application: the view the home screen's modal layer draws and what it shows.
// Feature code builds one and sends it with AppShowModalEvent; states hold it by pointer, so two
// requests are two modals even when they read the same. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vennari {

struct AppModalButton {
    std::string label;
    bool primary = false;
    std::string accessibleName;  // the label when empty
    // Runs on the press; the modal closes after it.
    std::function<void()> onPressed;
};

struct AppModal {
    // The view that draws the modal: the kit's alert is the only one so far.
    enum class View { alert };
    View view = View::alert;
    std::string title;
    std::string text;
    std::vector<AppModalButton> buttons;

    // The kit's alert: a title (may be empty), a text and its buttons.
    static std::shared_ptr<const AppModal> alert(std::string title, std::string text,
                                                 std::vector<AppModalButton> buttons) {
        auto modal = std::make_shared<AppModal>();
        modal->title = std::move(title);
        modal->text = std::move(text);
        modal->buttons = std::move(buttons);
        return modal;
    }
};

using AppModalView = std::shared_ptr<const AppModal>;

}  // namespace vennari
