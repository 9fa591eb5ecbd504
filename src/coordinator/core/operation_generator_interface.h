#pragma once

namespace agent {

class CompositeOperationBuilderInterface;

// Adds the operations of one backup attempt to a composite builder; it
// neither builds nor starts the composite.
class OperationGeneratorInterface {
 public:
  virtual void generate(CompositeOperationBuilderInterface& builder) = 0;
  virtual ~OperationGeneratorInterface() = default;
};

}  // namespace agent
