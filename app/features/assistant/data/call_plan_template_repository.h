// The call-plan templates the form offers: the service's assigned templates, empty on any
// failure. UI thread.
#pragma once

#include <vector>

#include <qcoro/qcorotask.h>

#include "app/services/domain/small_services.h"

namespace vennari {

class CallPlanTemplateRepository {
public:
    virtual ~CallPlanTemplateRepository() = default;
    virtual QCoro::Task<std::vector<CallPlanTemplate>> fetchAssigned() = 0;
};

class GraphqlCallPlanTemplateRepository final : public CallPlanTemplateRepository {
public:
    QCoro::Task<std::vector<CallPlanTemplate>> fetchAssigned() override;
};

}  // namespace vennari
