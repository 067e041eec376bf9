// HasActiveCallPlanUseCase: whether a contact has a saved call plan with content that has not
// been executed, which decides whether the home screen opens the assistant for a call. It looks
// at the local plan keys first, then asks the service; when the service fails it answers from
// the local result. Never fails toward the caller. UI thread; the repository and the data source
// outlive it.
#pragma once

#include <string>

#include <qcoro/qcorotask.h>

namespace vennari {

class AiInsightsGraphqlDataSource;
class CallPlanRepository;

class HasActiveCallPlanUseCase {
public:
    HasActiveCallPlanUseCase(CallPlanRepository& repository,
                             AiInsightsGraphqlDataSource& dataSource);
    QCoro::Task<bool> call(std::string contactId, std::string phoneNumber);

private:
    CallPlanRepository& _repository;
    AiInsightsGraphqlDataSource& _dataSource;
};

}  // namespace vennari
