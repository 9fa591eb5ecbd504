// Hand-written members of the field, data-source and job-type classes. The
// code lists (scopeCodes, credentialConsumerCodes, featureCodes) belong to the
// code that fills them: the hooks leave them alone.

#include "management/enumerations/data_source_enumerations.h"
#include "management/enumerations/job_enumerations.h"
#include "soapH.h"

agentdata__Field::agentdata__Field()
    : name(),
      scope(),
      type(),
      defaultValue(),
      enumValues(),
      required(false),
      readOnly(false),
      display(true),
      customInfo(),
      soap(nullptr),
      scopeCodes(),
      typeCode(5),
      m_backupKey(0),
      m_restoreKey(0),
      m_jobKey(0) {}

int agentdata__Field::set(struct soap*) {
  type = vorm::FieldType::to_str(typeCode);
  return 0;
}

int agentdata__Field::get(struct soap*) {
  typeCode = vorm::FieldType::from_str(type);
  return 0;
}

agentdata__DataSource::agentdata__DataSource()
    : name(),
      configured(false),
      browseable(false),
      searchable(false),
      fields(),
      credentialConsumers(),
      features(),
      customInfo(),
      soap(nullptr),
      nameCode(32),
      credentialConsumerCodes() {}

// set() is with the job source's output hook, which shares its body.

int agentdata__DataSource::get(struct soap*) {
  nameCode = vorm::DataSourceType::from_str(name);
  return 0;
}

agentdata__JobType::agentdata__JobType()
    : name(),
      dataSources(),
      features(),
      customInfo(),
      soap(nullptr),
      nameCode(23),
      featureCodes() {}

int agentdata__JobType::set(struct soap*) {
  name = vorm::JobType::to_str(nameCode);
  return 0;
}

int agentdata__JobType::get(struct soap*) {
  nameCode = vorm::JobType::from_str(name);
  return 0;
}
