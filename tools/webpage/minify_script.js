// node minify_script.js TERSER IN OUT: the web viewer's script made small for its page.
//
// Emscripten leaves the script with its whitespace gone but every name spelled out, and
// with the whole of its runtime's file system and system calls, of which the viewer uses
// a part. The page carries the script inline, so its size is the page's: here the
// runtime objects lose the members that nothing can reach, top-level functions that
// nothing calls any more go with them, and every local and top-level name is shortened
// (terser's mangler, from Emscripten's own copy; acorn, which Emscripten's optimiser
// also uses, parses). `lectern` and `Module` keep their names: they are what the module,
// the tests and anyone debugging the page use.
//
// A member is dropped only when nothing can name it: its name appears nowhere in code
// that can run, neither as a member access nor as a string, and its object is used only
// through plain member accesses (never passed on, enumerated or indexed by a computed
// key, nor `this` in its methods used any other way). Anything less certain is kept.
'use strict';

const fs = require('fs');
const acorn = require('acorn');

const KEPT_NAMES = ['lectern', 'Module'];

function children(node, visit) {
  for (const key of Object.keys(node)) {
    const value = node[key];
    if (Array.isArray(value)) {
      for (const item of value) if (item && typeof item.type === 'string') visit(item, node, key);
    } else if (value && typeof value.type === 'string') {
      visit(value, node, key);
    }
  }
}

function walk(node, visit, parent = null, key = null) {
  if (visit(node, parent, key) === false) return;
  children(node, (child, p, k) => walk(child, visit, p, k));
}

function propertyName(node) {
  if (node.type === 'Identifier') return node.name;
  if (node.type === 'Literal' && typeof node.value === 'string') return node.value;
  return null;
}

// Whether `this` in the object's methods is used only as the object of a plain member
// access: in its own functions and in those assigned to its members, but not in the
// functions nested in them, which have a `this` of their own (arrow functions do not).
function thisStaysInside(methods) {
  let inside = true;
  const visit = (node, parent, key) => {
    if (node.type === 'FunctionExpression' || node.type === 'FunctionDeclaration') return false;
    if (node.type !== 'ThisExpression') return;
    const plainMember = parent && parent.type === 'MemberExpression' && key === 'object' &&
                        (!parent.computed || parent.property.type === 'Literal');
    if (!plainMember) inside = false;
  };
  for (const method of methods) {
    for (const param of method.params) walk(param, visit);
    walk(method.body, visit);
  }
  return inside;
}

// The top-level `var NAME = {...}` objects whose name is used only as NAME.member,
// NAME["member"] or typeof NAME, and never declared or assigned again.
function closedObjects(ast) {
  const candidates = new Map();
  for (const statement of ast.body) {
    if (statement.type !== 'VariableDeclaration') continue;
    for (const declarator of statement.declarations) {
      if (declarator.id.type === 'Identifier' && declarator.init && declarator.init.type === 'ObjectExpression' &&
          !candidates.has(declarator.id.name)) {
        candidates.set(declarator.id.name, declarator);
      } else if (declarator.id.type === 'Identifier') {
        candidates.set(declarator.id.name, null);  // declared twice: not ours to judge
      }
    }
  }
  walk(ast, (node, parent, key) => {
    if (node.type !== 'Identifier' || !candidates.has(node.name) || !parent) return;
    const declarator = candidates.get(node.name);
    if (declarator && parent === declarator && key === 'id') return;
    if (parent.type === 'MemberExpression' && key === 'property' && !parent.computed) return;
    if ((parent.type === 'Property' || parent.type === 'MethodDefinition') && key === 'key' && !parent.computed &&
        !parent.shorthand) return;
    if (parent.type === 'MemberExpression' && key === 'object' &&
        (!parent.computed || parent.property.type === 'Literal')) return;
    if (parent.type === 'UnaryExpression' && parent.operator === 'typeof') return;
    candidates.set(node.name, null);
  });
  // The methods: functions in the literal and functions assigned to its members.
  const methods = new Map();
  for (const [name, declarator] of candidates) {
    if (!declarator) continue;
    methods.set(name, declarator.init.properties.filter((property) => property.type === 'Property' &&
                                                        property.value.type === 'FunctionExpression')
                                                .map((property) => property.value));
  }
  walk(ast, (node) => {
    if (node.type === 'AssignmentExpression' && node.left.type === 'MemberExpression' &&
        node.left.object.type === 'Identifier' && methods.has(node.left.object.name) &&
        node.right.type === 'FunctionExpression') {
      methods.get(node.left.object.name).push(node.right);
    }
  });
  const objects = [];
  for (const [name, declarator] of candidates) {
    if (declarator && thisStaysInside(methods.get(name))) objects.push(declarator.init);
  }
  return objects;
}

// The name a member access or a string could reach a member by (a string also covers
// "x" in o and names handed to functions), or null.
function reachedName(node) {
  if (node.type === 'MemberExpression') {
    if (!node.computed) return node.property.name;
    return node.property.type === 'Literal' ? String(node.property.value) : null;
  }
  if (node.type === 'Literal' && typeof node.value === 'string') return node.value;
  if (node.type === 'TemplateElement') return node.value.cooked;
  return null;
}

// Whether an identifier names a variable or function here, rather than being a
// declaration's own name, a member name, a literal key or a label.
function isUse(parent, key) {
  if (parent.type === 'FunctionDeclaration' && key === 'id') return false;
  if (parent.type === 'MemberExpression' && key === 'property' && !parent.computed) return false;
  if (parent.type === 'Property' && key === 'key' && !parent.computed && !parent.shorthand) return false;
  return !((parent.type === 'LabeledStatement' || parent.type === 'BreakStatement' ||
            parent.type === 'ContinueStatement') && key === 'label');
}

// Marks what can run, starting from everything but the closed objects' members and the
// top-level functions (a declaration is hoisted and does nothing of its own): a member
// is reached once its name is reached from marked code, a function once it is named
// there, and what they hold is marked in turn. The rest goes.
function dropUnreachable(ast) {
  for (let changed = true; changed;) {
    const objects = closedObjects(ast);
    const members = new Map(), functions = new Map(), deferred = new Set();
    for (const object of objects) {
      for (const property of object.properties) {
        const name = property.type === 'Property' && !property.computed ? propertyName(property.key) : null;
        if (name === null || name === '__proto__') continue;
        if (!members.has(name)) members.set(name, []);
        members.get(name).push(property);
        deferred.add(property);
      }
    }
    for (const statement of ast.body) {
      if (statement.type === 'FunctionDeclaration' && !KEPT_NAMES.includes(statement.id.name)) {
        functions.set(statement.id.name, statement);
        deferred.add(statement);
      }
    }
    const live = new Set(), names = new Set(), pending = [ast];
    const reach = (node) => {
      if (!live.has(node)) {
        live.add(node);
        pending.push(node);
      }
    };
    while (pending.length > 0) {
      const root = pending.pop();
      walk(root, (node, parent, key) => {
        if (node !== root && deferred.has(node)) return false;
        const name = reachedName(node);
        if (name !== null && !names.has(name)) {
          names.add(name);
          for (const property of members.get(name) || []) reach(property);
        }
        if (node.type === 'Identifier' && parent && isUse(parent, key) && functions.has(node.name)) {
          reach(functions.get(node.name));
        }
      });
    }
    changed = false;
    for (const object of objects) {
      const kept = object.properties.filter((property) => !deferred.has(property) || live.has(property));
      if (kept.length !== object.properties.length) {
        object.properties = kept;
        changed = true;
      }
    }
    const body = ast.body.filter((statement) => !deferred.has(statement) || live.has(statement));
    if (body.length !== ast.body.length) {
      ast.body = body;
      changed = true;
    }
  }
}

function main() {
  if (process.argv.length !== 5) {
    process.stderr.write('usage: node minify_script.js TERSER IN OUT\n');
    process.exit(2);
  }
  const [terserPath, input, output] = process.argv.slice(2);
  const terser = require(terserPath);
  const source = fs.readFileSync(input, 'utf8');
  const ast = acorn.parse(source, { ecmaVersion: 2021 });
  dropUnreachable(ast);
  const tree = terser.AST_Node.from_mozilla_ast(ast);
  tree.figure_out_scope({});
  tree.compute_char_frequency({});  // the short names in the order of the script's letters
  tree.mangle_names({ toplevel: true, reserved: KEPT_NAMES });
  const code = tree.print_to_string({ beautify: false, inline_script: true });
  // Written beside the target and renamed into place: a failed run leaves no half script.
  fs.writeFileSync(output + '.part', code + '\n');
  fs.renameSync(output + '.part', output);
}

main();
