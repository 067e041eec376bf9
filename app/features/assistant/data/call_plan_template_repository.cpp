/*
 * Fetches the templates through a service object that lives in the coroutine until the answer
 * arrives.
 */
#include "app/features/assistant/data/call_plan_template_repository.h"

namespace vennari {

QCoro::Task<std::vector<CallPlanTemplate>> GraphqlCallPlanTemplateRepository::fetchAssigned() {
    CallPlanTemplateService service;
    co_return co_await service.fetchTemplates();
}

}  // namespace vennari
