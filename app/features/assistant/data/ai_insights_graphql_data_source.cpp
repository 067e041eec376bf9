/*
 * Sends the assistant's requests to the GraphQL service and turns the answers into the app's own
 * result types: prompts, call plans, call insights, summaries, transcription status and recording
 * links. When a prompt fails, runPrompt throws AiInsightsUnavailable; the other requests report a
 * failed call through their return value. Two switches remember that the service's schema lacks
 * optional fields: the template id switch sits behind a shared pointer, the failure fields switch
 * is one for the whole process. The first matching schema error turns a switch off and the request
 * runs once more without those fields.
 */
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include <QDateTime>

#include "app/core/state/delay.h"
#include "app/core/state/process_state_resets.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source_support.h"
#include "app/features/assistant/data/ai_insights_reply_mapper.h"
#include "app/graphql/decode_error.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_exception.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/services/domain/small_services.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Json = graphql::Json;
using namespace ai_insights_graphql_detail;

// Shared by every source in the process. fetchCallSummaryAiInsights turns it off once the service
// rejects the fields, and from then on summary queries leave them out until
// resetSwitchesForTesting turns it on again.
bool gIncludeFailureFields = true;

// Does not trim, so callers that want blank text to count as absent trim first: "  " becomes ""
// and then nullopt, while "  " passed directly would be kept.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

std::string orNone(const std::optional<std::string>& text) {
    return text && !text->empty() ? *text : std::string("<none>");
}

graphql::CustomMutationOptions networkMutation() {
    return graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly});
}

// The GraphQL errors' messages of a thrown operation exception (none for other failures).
std::vector<Json> graphqlErrors(const std::exception_ptr& error) {
    // Rethrowing is the way to get at the type behind an exception_ptr. A failure of another type
    // gives an empty list, so the schema and not-found checks built on this answer false for it.
    try {
        std::rethrow_exception(error);
    } catch (const graphql::OperationException& e) {
        std::vector<Json> out;
        // The errors are raw JSON and may not be an array; then the list stays empty.
        if (e.errors().is_array())
            for (const auto& entry : e.errors())
                out.push_back(entry);
        return out;
    } catch (...) {
        return {};
    }
}

// A missing or non-string message becomes "", which none of the text searches below match.
std::string messageOf(const Json& error) {
    const auto found = error.find("message");
    return found != error.end() && found->is_string() ? found->get<std::string>() : "";
}

// Recognises the schema error by its wording, as either of two rejections. A save can meet both,
// because it names the template id in its input and in its selection.
bool isTemplateIdSchemaError(const std::exception_ptr& error) {
    for (const auto& entry : graphqlErrors(error)) {
        const auto message = messageOf(entry);
        // The selection asked for a field that the answer type does not have.
        const bool undefined = message.find("FieldUndefined") != std::string::npos &&
                               message.find("call_plan_template_id") != std::string::npos;
        // The save's input object was refused. The field itself is not checked here, so another
        // undefined input field on these two types would also count as a missing template id.
        const bool notInInput =
            message.find("not defined for input object type") != std::string::npos &&
            (message.find("SaveCallContactAiInsightsInput") != std::string::npos ||
             message.find("SaveCallAiInsightsInput") != std::string::npos);
        if (undefined || notInInput)
            return true;
    }
    return false;
}

// One answer of the service, or why there was none.
template <class T>
struct Attempt {
    // withTemplateFallback fills one of the two: the result when the run succeeded, the failure
    // when it threw.
    std::optional<T> result;
    std::exception_ptr failure;
};

// Runs `run(withTemplate)`, with the template id while the service takes it. When the service's
// schema has no template id field, the source forgets it for good (`*include`), logs
// `fallbackLine` and runs once more without it.
template <class T, class Run>
QCoro::Task<Attempt<T>> withTemplateFallback(std::shared_ptr<bool> include,
                                             std::string fallbackLine, Run run) {
    Attempt<T> out;
    // At most two runs. With *include true, a template id schema error sets it to false and the
    // second pass runs without the id; whatever that pass gives is returned, failure or not.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Copied before the wait, because other requests share the flag and may turn it off
        // meanwhile. The check below must know what this run actually sent: a run that sent the id
        // still gets its retry even if the flag is already false by then.
        const bool withTemplate = *include;
        // Clears the first run's failure; otherwise a successful retry would still carry it, and a
        // caller that tests the failure first would drop the result.
        out = {};
        try {
            // The call sits inside the try as well, so an exception thrown while building the
            // request is captured like one from the wait.
            auto pending = run(withTemplate);
            out.result = co_await std::move(pending);
        } catch (...) {
            // Only stored here, since C++ does not allow co_await in a catch handler; the decision
            // to run again is made after the handler has ended.
            out.failure = std::current_exception();
        }
        if (!out.failure || attempt > 0 || !withTemplate || !isTemplateIdSchemaError(out.failure))
            co_return out;
        *include = false;
        Log::d(fallbackLine);
    }
    co_return out;
}

// The operation table's selection `name`, without the template id for a service that has none.
Json planSelection(const char* name, bool withTemplate) {
    Json selection = graphql::namedSelection(name);
    if (!withTemplate)
        selection.erase("call_plan_template_id");
    return selection;
}

// The plan's template id as a save sends it: none for a service that has none.
std::optional<std::string> sentTemplateId(const CallPlanFormData& plan, bool withTemplate) {
    // A blank template id is sent as none too: "  " trims to "" and becomes nullopt.
    return withTemplate ? nonEmpty(ascii::trim(plan.templateId.value_or(""))) : std::nullopt;
}

// An older service has no "error" and "status" on the summary row.
bool isSummaryFailureFieldsSchemaError(const std::exception_ptr& error) {
    for (const auto& entry : graphqlErrors(error)) {
        const auto message = messageOf(entry);
        // The field names are matched with their quotes, so the plain word "error" elsewhere in
        // the message does not count.
        if (message.find("FieldUndefined") != std::string::npos &&
            message.find("CallSummaryAiInsightsResult") != std::string::npos &&
            (message.find("'error'") != std::string::npos ||
             message.find("'status'") != std::string::npos))
            return true;
    }
    return false;
}

// True when an error says not found and belongs to `field`. Example for the field
// "callAiInsights": "NOT_FOUND: no row" with the path ["callAiInsights"] matches, while the same
// message with the path ["other"] is passed over and the next error is looked at.
bool isGraphqlNotFound(const std::exception_ptr& error, const std::string& field) {
    for (const auto& entry : graphqlErrors(error)) {
        const auto message = ascii::lower(messageOf(entry));
        // rfind(text, 0) == 0 is a prefix test, so the words must open the message. The third form
        // finds a not-found message embedded as JSON text; its pattern is lower case because the
        // message was lowered first.
        const bool notFound = message.rfind("not_found", 0) == 0 ||
                              message.rfind("not found", 0) == 0 ||
                              message.find("\"message\": \"not found\"") != std::string::npos;
        if (!notFound)
            continue;
        const auto path = entry.find("path");
        // Without a usable path the error cannot be tied to another field, so it counts for this
        // one.
        if (path == entry.end() || !path->is_array() || path->empty())
            return true;
        const auto& head = path->front();
        if (head.is_string() && head.get<std::string>().rfind(field, 0) == 0)
            return true;
    }
    return false;
}

// Looser than isGraphqlNotFound about position, as the token may stand anywhere in the message,
// but it needs "not_found" or "notfounderror"; the two words "not found" with a space do not
// match.
bool mentionsNotFound(const std::string& message) {
    const auto text = ascii::lower(message);
    return !text.empty() && (text.find("not_found") != std::string::npos ||
                             text.find("notfounderror") != std::string::npos);
}

// The teach, learn and desired outcome texts go out as the plan holds them, untrimmed; an absent
// call type reaches label() as empty text.
graphql::InputCallAiInsightsContextInput contextInput(const CallPlanFormData& plan) {
    return graphql::InputCallAiInsightsContextInput(
        {.call_type = call_plan_call_type::label(plan.callType.value_or("")),
         .teach = plan.teach,
         .learn = plan.learn,
         .desired_outcome = plan.desiredOutcome});
}

// Two errors "a" and "b" give "a; b". `whenNone` is used only when the list is absent or empty.
std::string joinedMessages(const std::optional<std::vector<graphql::ResultError>>& errors,
                           const char* whenNone) {
    if (!errors || errors->empty())
        return whenNone;
    std::string joined;
    for (const auto& e : *errors)
        joined += (joined.empty() ? "" : "; ") + e.message;
    return joined;
}

// Separates two answers of the service: Ok when it confirms the save, Failed when it replied
// without confirming. A request that got no reply never comes here; savePlan reports that as
// Error.
SaveCallAiInsightsResult mapSave(const graphql::MutationSaveCallAiInsightsResult& result,
                                 const std::string& prefix, const CallPlanFormData& plan) {
    const auto description = AiInsightsGraphqlDataSource::describeCallPlanForLog(plan);
    // An absent success flag counts as a refusal, so a save is reported as done only when the
    // service says so.
    if (result.success.value_or(false)) {
        const auto message = result.value ? result.value->Message : std::nullopt;
        // A blank template name is returned as none, so callers need not test for empty text.
        const auto templateName =
            nonEmpty(ascii::trim(result.call_plan_template_name.value_or("")));
        Log::d(prefix + " " + description + " templateIdEcho=" +
               orNone(nonEmpty(ascii::trim(result.call_plan_template_id.value_or("")))) +
               " templateNameEcho=" + orNone(templateName) +
               " success=true message=" + orNone(message));
        return SaveCallAiInsightsOk{message, templateName};
    }
    const auto message = joinedMessages(result.errors, "Save failed (no error message)");
    Log::d(prefix + " " + description + " success=false message=" + message);
    return SaveCallAiInsightsFailed{message};
}

// A call plan saved by `run`, with the template id while the service takes it; `tag` and
// `subject` (the id it is saved under) name it in the log.
QCoro::Task<SaveCallAiInsightsResult> savePlan(
    std::shared_ptr<bool> includeTemplateId, std::string tag, std::string subject,
    CallPlanFormData plan,
    std::function<QCoro::Task<graphql::MutationSaveCallAiInsightsResult>(bool withTemplate)> run) {
    // The parameters are taken by value because they must stay alive in the coroutine's frame
    // while it is suspended; references to a caller's temporaries would dangle after the first
    // wait.
    const std::string prefix = tag + " " + subject;
    auto pending = withTemplateFallback<graphql::MutationSaveCallAiInsightsResult>(
        std::move(includeTemplateId),
        tag + " backend does not accept call_plan_template_id — retrying without it " + subject,
        std::move(run));
    const auto answer = co_await std::move(pending);
    // A result means the service replied, even if it refused the save. Only when there is none
    // does the stored failure become an Error.
    if (answer.result)
        co_return mapSave(*answer.result, prefix, plan);
    const auto error = errorText(answer.failure);
    Log::d(prefix + " " + AiInsightsGraphqlDataSource::describeCallPlanForLog(plan) +
           " success=error error=" + error + "\n");
    co_return SaveCallAiInsightsError{error};
}

}  // namespace

const char* transcriptionStatusName(TranscriptionStatus status) {
    // Pending breaks out to the final return, which also covers a value outside the enum. With no
    // default case, the compiler can warn when a new status is not handled.
    switch (status) {
        case TranscriptionStatus::completed:
            return "completed";
        case TranscriptionStatus::failed:
            return "failed";
        case TranscriptionStatus::pending:
            break;
    }
    return "pending";
}

// Only the address is kept, so the clock must outlive this object and also any recording fetch
// still running, which uses the clock between its attempts.
AiInsightsGraphqlDataSource::AiInsightsGraphqlDataSource(Clock& clock) : _clock(&clock) {}

bool AiInsightsGraphqlDataSource::includeTemplateId() const {
    return *_includeTemplateId;
}

bool AiInsightsGraphqlDataSource::includeFailureFields() {
    return gIncludeFailureFields;
}

// Restores the process-wide switch only. The template id switch belongs to the source objects and
// is left as it is.
void AiInsightsGraphqlDataSource::resetSwitchesForTesting() {
    gIncludeFailureFields = true;
}
// Without this reset, one test that met a service lacking the failure fields would leave the next
// test querying without them.
const process_state::Reset kAiInsightsSwitchesReset{
    "the assistant query switches", process_state::Between::kCase,
    [] { AiInsightsGraphqlDataSource::resetSwitchesForTesting(); }};

// The line carries the template id and the call type but not the plan's teach, learn and outcome
// texts. The plan holds no template name to print, so a plan with an id shows a fixed marker in
// its place.
std::string AiInsightsGraphqlDataSource::describeCallPlanForLog(const CallPlanFormData& plan) {
    const auto templateId = nonEmpty(ascii::trim(plan.templateId.value_or("")));
    const auto callType = ascii::trim(plan.callType.value_or(""));
    return "templateId=" + orNone(templateId) +
           " templateName=" + (templateId ? "<not-resolved>" : "<none>") +
           " callType=" + (callType.empty() ? "<none>" : call_plan_call_type::label(callType));
}

// Empty text is stored as no session, so the next prompt does not send an empty id. A prompt
// already waiting can still replace the restored id when its answer brings one.
void AiInsightsGraphqlDataSource::restoreSessionId(std::optional<std::string> id) {
    *_sessionId = id && !id->empty() ? id : std::nullopt;
}

// `promptText` is what the service receives; `prompt` and `promptKey` only go to the mapper with
// the reply. Ends either with an insight or with AiInsightsUnavailable, for a failed request as
// well as for a reply that maps to nothing.
QCoro::Task<AiInsight> AiInsightsGraphqlDataSource::runPrompt(std::string contactId,
                                                              std::string prompt,
                                                              std::string promptKey,
                                                              std::string promptText) {
    std::optional<graphql::AiInsightsResult> answer;
    // Held across the wait: the answer continues the session even if this object is gone.
    auto session = _sessionId;
    try {
        auto pending = graphql::Query::aiInsights(
            graphql::InputAiInsightsInput(
                {.contactId = contactId, .prompt = promptText, .sessionId = *session}),
            networkQuery());
        answer = co_await std::move(pending);
    } catch (...) {
        // The cause goes to the log only; the caller gets a fixed message whatever went wrong.
        Log::d("AiInsightsGraphqlDataSource.runPrompt failed: " +
               errorText(std::current_exception()) + "\n");
        throw AiInsightsUnavailable(kAssistantFailedMessage);
    }
    Log::d("[ aiInsights], ");
    // An answer without a session id leaves the current one in place, so the conversation goes on.
    // When two prompts overlap, the answer that arrives last with an id decides the session.
    if (answer->sessionId && !answer->sessionId->empty())
        *session = answer->sessionId;
    auto insight = AiInsightsReplyMapper::map(answer->reply, answer->response_type, promptKey,
                                              prompt, QDateTime::currentDateTime());
    if (!insight)
        throw AiInsightsUnavailable(kAssistantNoAnswerMessage);
    co_return std::move(*insight);
}

QCoro::Task<AiInsight> AiInsightsGraphqlDataSource::runCustomQuery(std::string contactId,
                                                                   std::string query) {
    // The user's own text serves as both the shown prompt and the text sent, under the fixed key
    // "custom".
    co_return co_await runPrompt(std::move(contactId), query, "custom", query);
}

// A blank id, a missing row and a failed request all give the same default fetch; only the log
// tells the last two apart. Callers therefore cannot read an absent plan as proof that the service
// has none.
QCoro::Task<CallContactPlanFetch> AiInsightsGraphqlDataSource::fetchCallContactAiInsights(
    std::string contactId) {
    const auto id = ascii::trim(contactId);
    if (id.empty())
        co_return CallContactPlanFetch{};
    const std::string head = "[CallContactAiInsightsFetch] contactId=" + id;
    // The lambda may run twice, so it builds its input and selection anew each time. It can hold
    // `id` by reference because `id` lives in this coroutine's frame, which stays suspended until
    // the helper is done.
    auto pending = withTemplateFallback<graphql::CallContactAiInsightsResult>(
        _includeTemplateId,
        "[CallContactAiInsightsFetch] backend does not expose call_plan_template_id — "
        "falling back to legacy selection contactId=" +
            id,
        [&id](bool withTemplate) {
            return graphql::Query::callContactAiInsights(
                graphql::InputCallContactAiInsightsInput({.contact_id = id}),
                planSelection("callContactAiInsightsRow", withTemplate), networkQuery());
        });
    const auto answer = co_await std::move(pending);
    if (answer.failure) {
        if (isGraphqlNotFound(answer.failure, "callContactAiInsights"))
            Log::d(head + " not found");
        else
            Log::d(head + " error=" + errorText(answer.failure) + "\n");
        co_return CallContactPlanFetch{};
    }
    const auto& row = answer.result;
    if (!row)
        co_return CallContactPlanFetch{};
    CallContactPlanFetch fetch;
    // Set before the plan is looked at, so the early returns below still report an executed or
    // deleted plan that has no content.
    fetch.executed = isExecutedCallPlanStatus(row->status);
    fetch.deleted = isDeletedCallPlanStatus(row->status);
    const auto status = orNone(row->status);
    if (!row->call_plan) {
        Log::d(head + " no call_plan in response status=" + status);
        co_return fetch;
    }
    const auto& p = *row->call_plan;
    // Every text is trimmed and blank ones become none, which is what lets the check below
    // recognise an empty plan. The key is the trimmed contact id.
    CallPlanFormData plan{
        .key = id,
        .callType = nonEmpty(ascii::trim(p.call_type.value_or(""))),
        .teach = nonEmpty(ascii::trim(p.teach.value_or(""))),
        .learn = nonEmpty(ascii::trim(p.learn.value_or(""))),
        .desiredOutcome = nonEmpty(ascii::trim(p.desired_outcome.value_or(""))),
        .templateId = nonEmpty(ascii::trim(row->call_plan_template_id.value_or("")))};
    // The template id is left out on purpose of this test: a row with a template id but four blank
    // texts gives no plan.
    if (!plan.callType && !plan.teach && !plan.learn && !plan.desiredOutcome) {
        Log::d(head + " call_plan empty status=" + status);
        co_return fetch;
    }
    Log::d(head + " ok status=" + status + " executed=" + (fetch.executed ? "true" : "false") +
           " deleted=" + (fetch.deleted ? "true" : "false") + " " + describeCallPlanForLog(plan));
    // Moved only after the log line, which still reads the plan.
    fetch.plan = std::move(plan);
    co_return fetch;
}

QCoro::Task<SaveCallAiInsightsResult> AiInsightsGraphqlDataSource::saveCallContactAiInsights(
    CallPlanFormData plan, std::string contactId) {
    // Captures copies, because savePlan may call it a second time with withTemplate false, after
    // the first request has finished. The flag drops the template id from both the input and the
    // selection.
    auto run = [plan, contactId](bool withTemplate) {
        return graphql::Mutation::saveCallContactAiInsights(
            graphql::InputSaveCallContactAiInsightsInput(
                {.contact_id = contactId,
                 .call_plan = contextInput(plan),
                 .call_plan_template_id = sentTemplateId(plan, withTemplate)}),
            planSelection("saveCallContactAiInsightsAnswer", withTemplate), networkMutation());
    };
    auto pending = savePlan(_includeTemplateId, "[CallContactAiInsightsSave]",
                            "contactId=" + contactId, plan, run);
    co_return co_await std::move(pending);
}

QCoro::Task<SaveCallAiInsightsResult> AiInsightsGraphqlDataSource::saveCallAiInsights(
    CallPlanFormData plan, std::string cdrCallId, std::string vennariUserId,
    std::optional<std::string> contactId, std::optional<std::string> interactionId) {
    // The two optional ids are trimmed once, at capture, and blank ones are sent as none, so a
    // retry sends the same ids as the first run.
    auto run =
        [plan, cdrCallId, vennariUserId, contact = nonEmpty(ascii::trim(contactId.value_or(""))),
         interaction = nonEmpty(ascii::trim(interactionId.value_or("")))](bool withTemplate) {
            return graphql::Mutation::saveCallAiInsights(
                graphql::InputSaveCallAiInsightsInput(
                    {.interaction_id = interaction,
                     .user_call_data_id = cdrCallId,
                     .vennari_user_id = vennariUserId,
                     .contact_id = contact,
                     .call_plan = contextInput(plan),
                     .call_plan_template_id = sentTemplateId(plan, withTemplate)}),
                planSelection("saveCallAiInsightsAnswer", withTemplate), networkMutation());
        };
    auto pending =
        savePlan(_includeTemplateId, "[CallAiInsightsSave]", "cdrCallId=" + cdrCallId, plan, run);
    co_return co_await std::move(pending);
}

// Deleting twice is not an error: a not-found reply gives Ok, whether it arrives as a thrown
// GraphQL error or in the errors of a normal answer. Otherwise, Failed means the id was blank or
// the service did not confirm the deletion, and Error means the request itself failed.
QCoro::Task<DeleteContactCallAiInsightResult>
AiInsightsGraphqlDataSource::deleteContactCallAiInsight(std::string contactId) {
    const auto id = ascii::trim(contactId);
    if (id.empty())
        co_return DeleteContactCallAiInsightFailed{
            "A contact is required to delete this call plan."};
    const std::string head = "[CallContactAiInsightsDelete] contactId=" + id;
    const std::string gone =
        head +
        " success=true (already deleted on backend — NOT_FOUND treated as idempotent delete)";
    std::optional<graphql::MutationDeleteContactCallAiInsightResult> result;
    std::exception_ptr failure;
    try {
        auto pending = graphql::Mutation::deleteContactCallAiInsight(id, networkMutation());
        result = co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    // The thrown errors are searched before the failure is reported. One not-found error is enough
    // for Ok, provided it has no usable path or its path starts at this mutation.
    if (failure) {
        for (const auto& entry : graphqlErrors(failure)) {
            const auto path = entry.find("path");
            const bool ours =
                path == entry.end() || !path->is_array() || path->empty() ||
                (path->front().is_string() &&
                 path->front().get<std::string>().rfind("deleteContactCallAiInsight", 0) == 0);
            if (ours && mentionsNotFound(messageOf(entry))) {
                Log::d(gone);
                co_return DeleteContactCallAiInsightOk{};
            }
        }
        const auto error = errorText(failure);
        Log::d(head + " success=error error=" + error + "\n");
        co_return DeleteContactCallAiInsightError{error};
    }
    if (result && result->success.value_or(false)) {
        Log::d(head + " success=true status=" +
               orNone(result->value ? result->value->status : std::nullopt));
        co_return DeleteContactCallAiInsightOk{};
    }
    // The same not-found rule for an answer that arrived normally, by error code or by message. It
    // runs before the messages are joined, so a single not-found entry outweighs the other errors
    // in the list.
    const auto errors = result ? result->errors : std::nullopt;
    if (errors)
        for (const auto& e : *errors)
            if (e.code == graphql::ResultErrorCode::NOT_FOUND || mentionsNotFound(e.message)) {
                Log::d(gone);
                co_return DeleteContactCallAiInsightOk{};
            }
    const auto message = joinedMessages(errors, "Delete failed (no error message)");
    Log::d(head + " success=false message=" + message);
    co_return DeleteContactCallAiInsightFailed{message};
}

// Asks for the whole transcript, paragraphs and sentences included, although checkTranscription
// reads only value.status.
graphql::Json transcriptionSelection() {
    return selectionFromText(
        "success errors { code message details } value { cid message status data paragraphs { "
        "end start speaker num_words sentences { start end text } } }");
}

// Reports completed or failed only when the service says so. An empty id, a failed request, a
// missing status and an unknown word all give pending, so a caller that polls needs its own limit.
QCoro::Task<TranscriptionStatus> AiInsightsGraphqlDataSource::checkTranscription(
    std::string cdrCallId) {
    if (cdrCallId.empty())
        co_return TranscriptionStatus::pending;
    std::optional<graphql::MutationTranscriptionResult> result;
    try {
        auto pending = graphql::Mutation::transcribe(cdrCallId, true, transcriptionSelection(),
                                                     networkMutation());
        result = co_await std::move(pending);
    } catch (...) {
        Log::d("AiInsightsGraphqlDataSource.checkTranscription failed: " +
               errorText(std::current_exception()) + "\n");
        co_return TranscriptionStatus::pending;
    }
    // Trimmed and lowered before comparing, so " Generated " counts as completed.
    const auto status = ascii::lower(
        ascii::trim((result && result->value ? result->value->status : std::nullopt).value_or("")));
    if (status == "completed" || status == "generated")
        co_return TranscriptionStatus::completed;
    if (status == "failed" || status == "error")
        co_return TranscriptionStatus::failed;
    co_return TranscriptionStatus::pending;
}

// Has three outcomes: found with the row, error with a text, or the fetch's initial kind when
// there is nothing yet. An empty id, a null row, a row without a plan result and a not-found error
// all end in the last.
QCoro::Task<CallAiInsightsFetch> AiInsightsGraphqlDataSource::fetchCallAiInsights(
    std::string cdrCallId, std::optional<std::string> interactionId) {
    CallAiInsightsFetch fetch;
    if (cdrCallId.empty())
        co_return fetch;
    try {
        auto pending = graphql::Query::callAiInsights(
            graphql::InputCallAiInsightsInput(
                {.user_call_data_id = cdrCallId, .interaction_id = interactionId}),
            networkQuery());
        auto row = co_await std::move(pending);
        // A row without a plan result is one the analysis has not written yet.
        if (row.plan_result) {
            fetch.kind = CallAiInsightsFetch::Kind::found;
            fetch.row = std::move(row);
        }
    } catch (const graphql::TypeError& error) {
        // The operation decodes a null row as a type error: a null row is one not written yet.
        if (std::string(error.what()) != "callAiInsights: expected an object") {
            fetch.kind = CallAiInsightsFetch::Kind::error;
            fetch.error = error.what();
        }
    } catch (...) {
        const auto failure = std::current_exception();
        // Not found is left as nothing yet; every other failure becomes an error with its text.
        if (!isGraphqlNotFound(failure, "callAiInsights")) {
            fetch.kind = CallAiInsightsFetch::Kind::error;
            fetch.error = errorText(failure);
        }
    }
    co_return fetch;
}

QCoro::Task<CallSummaryAiInsightsFetch> AiInsightsGraphqlDataSource::fetchCallSummaryAiInsights(
    std::string cdrCallId, std::optional<std::string> interactionId) {
    CallSummaryAiInsightsFetch fetch;
    if (cdrCallId.empty())
        co_return fetch;
    // The second pass is reached only through the `continue` below, after the service rejected the
    // failure fields. A row, a decode error or another failure returns from the first pass.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Read once per pass, before the wait, since another fetch may turn the process-wide
        // switch off while this one is suspended. The retry test then reflects what this pass
        // really asked for.
        const bool withFailureFields = gIncludeFailureFields;
        std::exception_ptr failure;
        try {
            auto pending = graphql::Query::callSummaryAiInsights(
                graphql::InputCallSummaryAiInsightsInput(
                    {.user_call_data_id = cdrCallId, .interaction_id = interactionId}),
                selectionFromText(
                    std::string("summary { tags keywords content } sentiment { score "
                                "summary distribution { neutral negative positive } } "
                                "key_insights { tags insights { title detail } } "
                                "action_items contact_id user_call_data_id interaction_id "
                                "created_on") +
                    (withFailureFields ? " error status" : "")),
                networkQuery());
            auto row = co_await std::move(pending);
            // Error text alone makes a row count as found, so a failed analysis reaches the
            // caller. A status alone does not: a row with only a status is treated as not written
            // yet.
            const bool hasError = !ascii::trim(row.error.value_or("")).empty();
            if (hasError || row.summary || row.sentiment || row.key_insights || row.action_items) {
                fetch.kind = CallSummaryAiInsightsFetch::Kind::found;
                fetch.row = std::move(row);
            }
            co_return fetch;
        } catch (const graphql::TypeError& error) {
            // The operation decodes a null row as a type error: a null row is one not written
            // yet.
            if (std::string(error.what()) != "callSummaryAiInsights: expected an object") {
                fetch.kind = CallSummaryAiInsightsFetch::Kind::error;
                fetch.error = error.what();
            }
            co_return fetch;
        } catch (...) {
            failure = std::current_exception();
        }
        // Both conditions are needed: a pass that did not ask for the fields has nothing to drop,
        // and the attempt limit keeps the second failure from starting another round.
        if (attempt == 0 && withFailureFields && isSummaryFailureFieldsSchemaError(failure)) {
            gIncludeFailureFields = false;
            Log::d(
                "[CallSummaryAiInsightsFetch] backend does not expose error/status on "
                "CallSummaryAiInsightsResult (pre-1.85.0) — retrying with legacy selection "
                "cdrCallId=" +
                cdrCallId);
            continue;
        }
        // A not-found failure is neither logged nor reported as an error; the fetch keeps its
        // initial kind.
        if (!isGraphqlNotFound(failure, "callSummaryAiInsights")) {
            Log::d("AiInsightsGraphqlDataSource.fetchCallSummaryAiInsights failed: " +
                   errorText(failure));
            fetch.kind = CallSummaryAiInsightsFetch::Kind::error;
            fetch.error = errorText(failure);
        }
        co_return fetch;
    }
    co_return fetch;
}

// Tries up to six times, because an answer without a link and a failed request are both treated as
// temporary. Waits 200 ms between tries, so five waits add about one second to the time of the
// requests. Returns nullopt in the end for either cause.
QCoro::Task<std::optional<std::string>> AiInsightsGraphqlDataSource::fetchCallRecordingUrl(
    std::string cdrCallId) {
    if (cdrCallId.empty())
        co_return std::nullopt;
    // A cached link skips the service entirely. Only links that were found are stored below, so a
    // call that ended with none asks again next time.
    if (auto cached = RecordingUrlCache::get(cdrCallId))
        co_return cached;
    constexpr int kAttempts = 6;
    // Copied out of the object before the first wait, so the later attempts do not reach through
    // `this`.
    Clock* clock = _clock;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        const auto tag = "[Recording] url cdrCallId=" + cdrCallId +
                         " attempt=" + std::to_string(attempt) + "/" + std::to_string(kAttempts);
        try {
            auto pending = graphql::Query::getCallRecordingUrl(cdrCallId, networkQuery());
            const auto answer = co_await std::move(pending);
            const auto link = answer ? answer->url : std::nullopt;
            const bool found = link && !link->empty();
            // Only whether a link came back: the link itself grants access to the recording.
            if (attempt == 1)
                Log::d(tag + " result=" + (found ? "<url>" : "null"));
            if (found) {
                RecordingUrlCache::put(cdrCallId, *link);
                co_return link;
            }
        } catch (...) {
            // Swallowed so that the loop goes on. Each thrown failure is logged, while an empty
            // answer is logged on the first attempt only.
            Log::d(tag + " error=" + errorText(std::current_exception()) + "\n");
        }
        // Placed after the handler, where co_await is allowed, and skipped after the last attempt
        // so that the caller does not wait for nothing.
        if (attempt < kAttempts)
            co_await delay(*clock, 200ms);
    }
    co_return std::nullopt;
}

// Sends one key, never both: the interaction id when it is not blank, otherwise the call id. As
// with the saves, Failed carries the service's refusal and Error a request that threw.
QCoro::Task<UpdateCallSummaryAiInsightResult>
AiInsightsGraphqlDataSource::updateCallSummaryAiInsight(std::string cdrCallId, std::string content,
                                                        std::optional<std::string> interactionId) {
    const auto interaction = ascii::trim(interactionId.value_or(""));
    const bool byInteraction = !interaction.empty();
    // The log gets the length of the summary in bytes, not its text. It is taken before the try so
    // that the error line can use it too.
    const auto length = std::to_string(content.size());
    const std::string head = "[CallSummaryAiInsightUpdate] cdrCallId=" + cdrCallId +
                             " interactionId=" + (byInteraction ? interaction : "<none>");
    try {
        auto pending = graphql::Mutation::updateCallSummaryAiInsight(
            byInteraction ? graphql::InputUpdateCallSummaryAiInsightInput(
                                {.interaction_id = interaction, .content = content})
                          : graphql::InputUpdateCallSummaryAiInsightInput(
                                {.user_call_data_id = cdrCallId, .content = content}),
            networkMutation());
        const auto result = co_await std::move(pending);
        const std::string tail =
            head + " keyedBy=" + (byInteraction ? "interaction_id" : "user_call_data_id") +
            " contentLength=" + length;
        // A missing flag counts as a refusal, and the joined error messages then become the text
        // of Failed.
        if (result.success.value_or(false)) {
            const auto message = result.value ? result.value->Message : std::nullopt;
            Log::d(tail + " success=true message=" + orNone(message));
            co_return UpdateCallSummaryAiInsightOk{message};
        }
        const auto message = joinedMessages(result.errors, "Update failed (no error message)");
        Log::d(tail + " success=false message=" + message);
        co_return UpdateCallSummaryAiInsightFailed{message};
    } catch (...) {
        const auto error = errorText(std::current_exception());
        Log::d("[CallSummaryAiInsightUpdate] cdrCallId=" + cdrCallId +
               " interactionId=" + orNone(interactionId) + " contentLength=" + length +
               " success=error error=" + error + "\n");
        co_return UpdateCallSummaryAiInsightError{error};
    }
}

}  // namespace vennari
