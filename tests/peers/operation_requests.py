#!/usr/bin/python3
"""One request for every management operation, and a check of what the
service made of them.

  operation_requests.py write OPERATIONS.json AGENTDATA.xsd VORM.xsd FOLDER
      writes FOLDER/<n>.xml, a SOAP envelope with the request element of the
      n-th operation of the table (1-based): every member with a value of its
      type (two items for a repeated member, objects with every element once);
      prints the operation names, one a line.
  operation_requests.py check OPERATIONS.json AGENTDATA.xsd VORM.xsd FOLDER
      reads FOLDER/calls.txt (one line per handler call: the operation and its
      arguments as text, tab-separated, with backslash, tab, CR and LF escaped)
      and FOLDER/<n>.response.xml; prints one line per difference, or
      "no difference".

A handler argument is compared with what was sent: plain values as text,
sequences joined by "|", objects by their elements and attributes as the
runtime wrote them back (see comparable()).
"""
import json
import os
import sys
import xml.etree.ElementTree as ET

import schema_instances

VORM = 'urn:pelmar-management'
AGENTDATA = 'urn:agent-management-data-structures'
SCALARS = {'xsd:int': '-7', 'xsd:unsignedInt': '4294967295', 'xsd:boolean': 'true'}


class Requests:
    def __init__(self, operations_path, agentdata_path, vorm_path):
        self.table = json.load(open(operations_path))
        _, self.agentdata = schema_instances.schema_types(agentdata_path)
        _, self.vorm = schema_instances.schema_types(vorm_path)

    def object_body(self, kind):
        prefix, name = kind.split(':', 1)
        if prefix == 'agentdata':
            return (schema_instances.instance_attributes(self.agentdata[name]),
                    schema_instances.instance_body(self.agentdata, name, [name]))
        # The message namespace's own classes hold schema types or plain values.
        out = []
        for element in self.vorm[name].iter(schema_instances.XS + 'element'):
            kind = element.get('type')
            attributes, body = ('', schema_instances.SAMPLES[kind]) if kind.startswith('xsd:') else self.object_body(kind)
            out.append('<vorm:%s%s>%s</vorm:%s>' % (element.get('name'), attributes, body, element.get('name')))
        return '', ''.join(out)

    def member(self, op, member):
        """The member's elements and the text the handler should record."""
        kind, name = member['type'], member['name']
        count = 2 if member['maxOccurs'] == 'unbounded' else 1
        elements, texts = [], []
        for i in range(count):
            if kind == 'xsd:string':
                value = '%s.%s.%d' % (op, name, i + 1)
                elements.append('<vorm:%s>%s</vorm:%s>' % (name, value, name))
                texts.append(value)
            elif kind in SCALARS:
                elements.append('<vorm:%s>%s</vorm:%s>' % (name, SCALARS[kind], name))
                texts.append(SCALARS[kind])
            else:
                attributes, body = self.object_body(kind)
                document = '<vorm:%s%s>%s</vorm:%s>' % (name, attributes, body, name)
                elements.append(document)
                texts.append(document)
        return ''.join(elements), texts

    def envelope(self, row):
        op = row['operation']
        body = ''.join(self.member(op, m)[0] for m in self.table['operations'][op]['request'])
        return ('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/" '
                'xmlns:vorm="%s" xmlns:a="%s"><SOAP-ENV:Body><vorm:%s>%s</vorm:%s>'
                '</SOAP-ENV:Body></SOAP-ENV:Envelope>' % (VORM, AGENTDATA, op, body, op))


def local(tag):
    return tag.rsplit('}', 1)[-1]


def leaves(element, path=''):
    out = []
    for child in element:
        where = path + '/' + local(child.tag)
        attributes = sorted((local(k), v) for k, v in child.attrib.items())
        if len(child):
            out.append((where, None, attributes))
            out += leaves(child, where)
        else:
            out.append((where, child.text or '', attributes))
    return out


def object_leaves(text):
    # The sent document declares its prefixes on the envelope.
    if 'xmlns:vorm=' not in text:
        text = text.replace('>', ' xmlns:vorm="%s" xmlns:a="%s">' % (VORM, AGENTDATA), 1)
    return leaves(ET.fromstring(text))


def start_parameters_text(document):
    # The recording server notes start parameters as counts and restore safesets.
    root = ET.fromstring(document.replace('>', ' xmlns:vorm="%s" xmlns:a="%s">' % (VORM, AGENTDATA), 1))
    backups = [c for c in root if local(c.tag) == 'backup']
    restores = [c for c in root if local(c.tag) == 'restore']
    ids = [next(x.text for x in r if local(x.tag) == 'safesetId') for r in restores]
    return 'backup:%d restore:%s' % (len(backups), ','.join(ids))


def unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == '\\' and i + 1 < len(text):
            out.append({'t': '\t', 'n': '\n', 'r': '\r', '\\': '\\'}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return ''.join(out)


STRING_SAMPLE = schema_instances.SAMPLES['xsd:string'].replace('&amp;', '&')


def object_problems(sent, got, sequence_item):
    """What must survive decoding: every element and attribute name, in
    order, and the text of every value that is not a string. Strings are
    compared by presence only: the schema classes turn enumerated names and
    dates they do not know into their defaults."""
    # A dataset copied into a sequence keeps the flags of its new place
    # (none): the copy rule of the dataset classes, reported as a fault.
    sent = [x for x in sent
            if not ('/info/flags' in x[0] and (sequence_item or '/datasets/info/flags' in x[0]))]
    shape = [(path, [name for name, _ in attributes]) for path, _, attributes in sent]
    got_shape = [(path, [name for name, _ in attributes]) for path, _, attributes in got]
    if shape != got_shape:
        missing = [x for x in shape if x not in got_shape]
        extra = [x for x in got_shape if x not in shape]
        return ['elements differ; not received %s; more %s' % (missing[:3], extra[:3])]
    return ['%s: %r, not %r' % (s[0], g[1], s[1]) for s, g in zip(sent, got)
            if s[1] != STRING_SAMPLE and s[1] != g[1]]


def argument_problems(requests, op, member, recorded):
    _, texts = requests.member(op, member)
    kind = member['type']
    if kind == 'vorm:JobStartParameters':
        expected = start_parameters_text(texts[0])
        return [] if recorded == expected else ['%s %s: %r, not %r' % (op, member['name'], recorded, expected)]
    if kind == 'xsd:string' or kind in SCALARS:
        expected = '|'.join(texts)
        return [] if recorded == expected else ['%s %s: %r, not %r' % (op, member['name'], recorded, expected)]
    items = recorded.split('|')
    if len(items) != len(texts):
        return ['%s %s: %d items, not %d' % (op, member['name'], len(items), len(texts))]
    problems = []
    for sent, got in zip(texts, items):
        try:
            got_leaves = object_leaves(got)
        except ET.ParseError as error:
            problems.append('%s %s: unreadable %r (%s)' % (op, member['name'], got[:200], error))
            continue
        for problem in object_problems(object_leaves(sent), got_leaves, member['maxOccurs'] == 'unbounded'):
            problems.append('%s %s: %s' % (op, member['name'], problem))
    return problems


def response_problems(row, path):
    if not os.path.exists(path):
        return ['%s: no response' % row['operation']]
    raw = open(path, encoding='utf-8').read()
    problems = []
    for marker in (' id=', 'xsi:type'):
        if marker in raw:
            problems.append('%s: response holds %r' % (row['operation'], marker))
    try:
        body = [c for c in ET.fromstring(raw) if local(c.tag) == 'Body'][0]
        answer = body[0]
    except (ET.ParseError, IndexError) as error:
        return problems + ['%s: unreadable response (%s)' % (row['operation'], error)]
    if answer.tag != '{%s}%s' % (VORM, row['responseElement']):
        problems.append('%s: answered %s' % (row['operation'], answer.tag))
    elif not len(answer) or answer[0].tag != '{%s}result' % VORM:
        problems.append('%s: first member %s' % (row['operation'], answer[0].tag if len(answer) else None))
    return problems


def main():
    command, operations, agentdata, vorm, folder = sys.argv[1:6]
    requests = Requests(operations, agentdata, vorm)
    rows = requests.table['table']
    if command == 'write':
        for n, row in enumerate(rows, 1):
            with open(os.path.join(folder, '%d.xml' % n), 'w', encoding='utf-8') as f:
                f.write(requests.envelope(row))
            print(row['operation'])
        return
    calls = [[unescape(field) for field in line.rstrip('\n').split('\t')]
             for line in open(os.path.join(folder, 'calls.txt'), encoding='utf-8') if line.strip()]
    problems = []
    if len(calls) != len(rows):
        problems.append('%d calls for %d requests' % (len(calls), len(rows)))
    for n, (row, call) in enumerate(zip(rows, calls), 1):
        op = row['operation']
        if call[0] != op:
            problems.append('request %d (%s) reached %s' % (n, op, call[0]))
            continue
        members = requests.table['operations'][op]['request']
        if len(call) - 1 != len(members):
            problems.append('%s: %d arguments, not %d' % (op, len(call) - 1, len(members)))
            continue
        for member, recorded in zip(members, call[1:]):
            problems += argument_problems(requests, op, member, recorded)
    for n, row in enumerate(rows, 1):
        problems += response_problems(row, os.path.join(folder, '%d.response.xml' % n))
    print('\n'.join(problems) if problems else 'no difference')


if __name__ == '__main__':
    main()
