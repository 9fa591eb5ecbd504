#!/usr/bin/python3
"""Calls a management service with zeep, built from the service's own WSDL.

  management_zeep_client.py WSDL URL
Prints one line per call: the operation, the result status and the values read
back from the answer.
"""
import sys

import zeep


def main(wsdl, url):
    client = zeep.Client(wsdl)
    service = client.create_service('{urn:pelmar-management}pelmar_management', url)
    answer = service.APIVersion(api='MANAGEMENT', requested=7)
    print('APIVersion', answer.result.status, answer.supported)
    pairs = [{'field': 'MANAGEMENT', 'localizeField': False, 'value': '7', 'localizeValue': False},
             {'field': 'NOTIFY', 'localizeField': True, 'value': '3', 'localizeValue': False}]
    answer = service.setAPIVersions(versions=pairs)
    print('setAPIVersions', answer.result.status,
          ','.join('%s=%s:%s' % (p.field, p.value, p.localizeField) for p in answer.versions or []))
    # An empty list, which the description's lower bound would refuse to send.
    answer = service.setAPIVersions(versions=zeep.xsd.SkipValue)
    print('setAPIVersions', answer.result.status, len(answer.versions or []))
    answer = service.getSubsystemState(subsystem='ACTIVE_DIRECTORY')
    print('getSubsystemState', answer.result.status, answer.state)
    registration = {'id': 'env-1', 'name': 'cluster-b',
                    'credentials': {'method': 'PASSWORD', 'passwordChanged': False}}
    answer = service.registerEnvironment(registrationData=registration)
    print('registerEnvironment', answer.result.status, answer.environment.name)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
