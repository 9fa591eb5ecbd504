#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "coordinator/core/observed_operation.h"
#include "csl/i18n_message.h"
#include "patterns/xlog_writer_interface.h"

namespace agent {

class FailureOperationBuilderInterface {
 public:
  // Creates or replaces the entry of the object.
  virtual void addFailure(const std::string& objectName, int error,
                          const I18NMessage::Message& message) = 0;
  virtual std::size_t failureCount() = 0;
  // The operation that reports every failure and completes; resets the builder.
  virtual std::shared_ptr<OperationInterface> build() = 0;
  virtual void setId(const std::string& identifier) = 0;
  virtual void setType(int type) = 0;

 protected:
  ~FailureOperationBuilderInterface() = default;
};

// Collects objects that cannot be worked on at all. Not shared between threads.
class FailureOperationBuilder : public FailureOperationBuilderInterface {
 public:
  using LogWriterProvider = std::function<std::shared_ptr<patterns::XLogWriterInterface>()>;

  struct Failure {
    int error = 0;
    I18NMessage::Message message;
  };

  // When started (or cancelled) writes each failure's message to the log,
  // notifies the object and a checkpoint, then completes.
  class Operation : public ObservedOperation {
   public:
    Operation(std::shared_ptr<patterns::XLogWriterInterface> logWriter,
              std::unordered_map<std::string, Failure> failures, OperationType type,
              std::string identifier, patterns::ExceptionStrategyInterface* exceptionStrategy);
    virtual ~Operation() = default;

    void start() override;
    void cancel(const std::string& objectName, bool terminate) override;
    OperationStatus getStatus(const std::string& objectName) override;
    const std::string& getId() override { return identifier_; }
    OperationType getType() override { return type_; }

   private:
    void run();

    std::shared_ptr<patterns::XLogWriterInterface> logWriter_;
    const std::unordered_map<std::string, Failure> failures_;
    const OperationType type_;
    const std::string identifier_;
    std::atomic<std::int32_t> state_{STARTING};
  };

  explicit FailureOperationBuilder(
      LogWriterProvider logWriterProvider,
      patterns::ExceptionStrategyInterface* exceptionStrategy = nullptr);
  virtual ~FailureOperationBuilder() = default;

  void addFailure(const std::string& objectName, int error,
                  const I18NMessage::Message& message) override;
  std::size_t failureCount() override { return failures_.size(); }
  std::shared_ptr<OperationInterface> build() override;
  void setId(const std::string& identifier) override { identifier_ = identifier; }
  void setType(int type) override { type_ = type; }

 private:
  static constexpr const char* kDefaultId = "FAILURES";

  LogWriterProvider logWriterProvider_;
  patterns::ExceptionStrategyInterface* const exceptionStrategy_;
  int type_ = BACKUP;
  std::string identifier_ = kDefaultId;
  std::unordered_map<std::string, Failure> failures_;
};

}  // namespace agent
