// The actions on an answer's cards: copying one as text, exporting one as a page.
#include "app/features/assistant/presentation/assistant_panel_face.h"

#include <chrono>
#include <memory>

#include "app/components/app_toast_controller.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/insight_card_export.h"
#include "app/features/assistant/data/insights_export_saver.h"
#include "app/features/assistant/presentation/assistant_scope.h"

namespace vennari {

namespace {
// The save dialog, the clipboard and the toast of a card's export. It holds copies of the
// session's hooks, so the routine may outlive the panel that started it.
class CardExportSurface final : public ExportSurface {
public:
    CardExportSurface(std::function<void(const std::string&)> copy,
                      decltype(AssistantParts::chooseSavePath) choose)
        : _copy(std::move(copy)), _choose(std::move(choose)) {}
    QCoro::Task<std::optional<std::string>> chooseSavePath(std::string title,
                                                           std::string suggestedName,
                                                           std::string extension,
                                                           std::string) override {
        // Without a dialog hook the answer is "no path", the same type of answer the hook itself
        // can give.
        if (!_choose)
            co_return std::nullopt;
        auto pending = _choose(std::move(title), std::move(suggestedName), std::move(extension));
        co_return co_await std::move(pending);
    }
    void showMessage(const std::string& text, std::chrono::milliseconds duration) override {
        AppToastController::instance().show(text, {}, {}, {}, duration);
    }
    void copyToClipboard(const std::string& text) override {
        if (_copy)
            _copy(text);
    }

private:
    std::function<void(const std::string&)> _copy;
    decltype(AssistantParts::chooseSavePath) _choose;
};

// All parameters are taken by value and live in the coroutine's frame. exportHtml gets the surface
// by plain reference, so the shared pointer held here is what keeps it alive until the export
// ends.
QCoro::Task<> exportCard(std::shared_ptr<CardExportSurface> surface, std::string prefix,
                         std::string html, std::string title, WallTime now) {
    auto pending =
        exportHtml("", *surface, std::move(prefix), std::move(html), std::move(title), now);
    co_await std::move(pending);
}
}  // namespace

// Finds a card by its position across all groups, as if they were one list. With groups of two and
// three cards, index 3 is the second card of the second group, and index 5 gives null. The pointer
// leads into the prompt holder's state and must not be kept once that state can change.
const AiInsightCard* AssistantPanelFace::cardAt(int cardIndex) const {
    if (!_holders || cardIndex < 0)
        return nullptr;
    const auto& insight = _holders->prompts->state().insight;
    if (!insight)
        return nullptr;
    // Runs on over the group borders; it is not reset for each group.
    int index = 0;
    for (const auto& group : insight->groups)
        for (const auto& card : group.cards)
            if (index++ == cardIndex)
                return &card;
    return nullptr;
}

// Returns true only when text was copied. An export returns false although it has been started, as
// do an unknown label, a missing hook and an index without a card.
bool AssistantPanelFace::cardAction(int cardIndex, const QString& label) {
    const auto* shown = cardAt(cardIndex);
    if (!shown || !_scope)
        return false;
    // A copy: the answer may be replaced while the export routine still runs.
    const auto card = *shown;
    const auto& parts = _scope->parts();
    switch (insightCardAction(label.toStdString())) {
        case InsightCardAction::copy:
            // Each hook is tested before its event is tracked, so actions that cannot be carried
            // out are not counted.
            if (!parts.copyText)
                return false;
            track("Insight Prompt Answer Copy/Export",
                  {{"action", "copy"}, {"card_title", card.title}});
            parts.copyText(insightCardCopyText(card));
            return true;
        case InsightCardAction::exportPage: {
            if (!parts.chooseSavePath)
                return false;
            track("Insight Prompt Answer Copy/Export", {{"action", "export"}});
            auto surface =
                std::make_shared<CardExportSurface>(parts.copyText, parts.chooseSavePath);
            // Falls back to the system clock, cast to microseconds to match the type of the
            // session clock's time.
            const auto now = parts.clock ? parts.clock->now()
                                         : std::chrono::time_point_cast<std::chrono::microseconds>(
                                               std::chrono::system_clock::now());
            // The routine is given finished texts and its own surface, nothing of the face.
            // cardAction returns without waiting for the save dialog or the file.
            runDetached(exportCard(std::move(surface), "kestra-" + insightCardSlug(card.title),
                                   insightCardHtml(card), card.title, now));
            return false;
        }
        case InsightCardAction::none:
            break;
    }
    return false;
}

}  // namespace vennari
