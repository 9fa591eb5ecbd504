#!/usr/bin/python3
"""Instances of an XML schema's complex types, and what xml.etree reads back.

  schema_instances.py make SCHEMA.xsd FOLDER   one document per complex type,
      FOLDER/<Type>.xml, every element once with a sample value of its type;
      prints the type names, one a line. A type already being built is left
      out where it nests itself (the only way to keep a document finite).
  schema_instances.py children FILE...          for each document, its root's
      local name and the local names of its children: "Root:a,b,c".
"""
import os
import sys
import xml.etree.ElementTree as ET

XS = '{http://www.w3.org/2001/XMLSchema}'
SAMPLES = {
    'xsd:string': 's &amp; t', 'xsd:boolean': 'true', 'xsd:int': '-7', 'xsd:short': '-3',
    'xsd:long': '-9223372036854775808', 'xsd:unsignedInt': '4294967295',
    'xsd:unsignedLong': '18446744073709551615', 'xsd:base64Binary': 'AAEC/w==',
}


def local(tag):
    return tag.rsplit('}', 1)[-1]


def instance_body(types, name, stack):
    """The children of an instance of complex type `name` (prefix "a" for the
    schema's namespace): every element once, nested types left out where they
    would repeat one of `stack`."""
    out = []
    for element in types[name].iter(XS + 'element'):
        kind = element.get('type')
        tag = 'a:' + element.get('name')
        if kind.startswith('agentdata:'):
            inner = kind.split(':', 1)[1]
            if inner in stack:
                continue
            out.append('<%s%s>%s</%s>' % (tag, instance_attributes(types[inner]),
                                          instance_body(types, inner, stack + [inner]), tag))
        else:
            out.append('<%s>%s</%s>' % (tag, SAMPLES[kind], tag))
    return ''.join(out)


def instance_attributes(complex_type):
    return ''.join(' %s="s"' % a.get('name') for a in complex_type.findall(XS + 'attribute'))


def schema_types(schema_path):
    root = ET.parse(schema_path).getroot()
    return root.get('targetNamespace'), {t.get('name'): t for t in root.findall(XS + 'complexType')}


def make(schema_path, folder):
    target, types = schema_types(schema_path)
    for name in types:
        document = '<a:%s xmlns:a="%s"%s>%s</a:%s>' % (name, target, instance_attributes(types[name]),
                                                      instance_body(types, name, [name]), name)
        with open(os.path.join(folder, name + '.xml'), 'w', encoding='utf-8') as f:
            f.write(document)
        print(name)


def children(files):
    for path in files:
        root = ET.parse(path).getroot()
        print('%s:%s' % (local(root.tag), ','.join(local(c.tag) for c in root)))


if __name__ == '__main__':
    if sys.argv[1] == 'make':
        make(sys.argv[2], sys.argv[3])
    else:
        children(sys.argv[2:])
