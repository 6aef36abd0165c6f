"""Every path the README and the documents name, and every link between them, exists.

A path is a word in code (`...` or an indented block) whose first part names an entry at the top of
the source tree, such as scripts/run-tests.sh or src/rules/; build output (build*/) is not checked.
`<placeholder>` and `*` match any name. A relative link must name an existing file, and its
#anchor a heading of that file.
"""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..'))
documents = ['README.md'] + sorted(os.path.join('docs', name)
                                   for name in os.listdir(os.path.join(root, 'docs')) if name.endswith('.md'))
top_level = {name for name in os.listdir(root) if not name.startswith('build') and name != '.git'}


def code_texts(text):
    """Inline code spans, fenced blocks and indented blocks."""
    texts = re.findall(r'```.*?\n(.*?)```', text, flags=re.S)
    text = re.sub(r'```.*?```', '', text, flags=re.S)
    texts += [line for line in text.split('\n') if line.startswith('    ') and line.strip()]
    texts += re.findall(r'`([^`\n]+)`', text)
    return texts


def named_paths(code):
    for word in re.split(r'[\s"\'=;|()\[\],]+', code):
        word = word.rstrip('.:,')
        if '/' not in word or word.startswith('/'):
            continue
        if word.split('/')[0] not in top_level or '...' in word:
            continue
        yield word


def exists(path):
    pattern = re.sub(r'<[^>]*>', '*', path).rstrip('/')
    return bool(glob.glob(os.path.join(root, pattern)))


def anchors(path):
    slugs = set()
    for heading in re.findall(r'^#+ (.*)$', open(path, encoding='utf-8').read(), flags=re.M):
        slug = re.sub(r'[^\w\- ]', '', heading.lower()).replace(' ', '-')
        slugs.add(slug)
    return slugs


failures = []
checked = 0
for document in documents:
    text = open(os.path.join(root, document), encoding='utf-8').read()
    for code in code_texts(text):
        for path in named_paths(code):
            checked += 1
            if not exists(path):
                failures.append(f'{document}: {path} does not exist')
    for target in re.findall(r'\]\(([^)\s]+)\)', text):
        if re.match(r'[a-z]+:', target):
            continue
        checked += 1
        file_part, _, anchor = target.partition('#')
        linked = os.path.normpath(os.path.join(root, os.path.dirname(document), file_part)) if file_part \
            else os.path.join(root, document)
        if not os.path.exists(linked):
            failures.append(f'{document}: link {target} names no file')
        elif anchor and anchor not in anchors(linked):
            failures.append(f'{document}: link {target} names no heading')

for failure in failures:
    print(failure)
print(f'{checked} paths and links checked in {len(documents)} documents, {len(failures)} missing')
sys.exit(1 if failures or checked == 0 else 0)
