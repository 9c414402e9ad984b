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
// A member is dropped only when nothing can name it: its name appears nowhere else in
// the script, neither as a member access nor as a string, and its object is used only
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

// Every name the script could reach a member by: member accesses and string literals
// (which also cover "x" in o, o["x"] and names handed to functions).
function reachableNames(ast) {
  const names = new Set();
  walk(ast, (node) => {
    if (node.type === 'MemberExpression') {
      const name = node.computed ? (node.property.type === 'Literal' ? String(node.property.value) : null)
                                 : node.property.name;
      if (name !== null) names.add(name);
    } else if (node.type === 'Literal' && typeof node.value === 'string') {
      names.add(node.value);
    } else if (node.type === 'TemplateElement') {
      names.add(node.value.cooked);
    }
  });
  return names;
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

// Identifier uses, without declarations' own names, member names and literal keys.
function identifierUses(ast) {
  const uses = new Map();
  walk(ast, (node, parent, key) => {
    if (node.type !== 'Identifier' || !parent) return;
    if (parent.type === 'FunctionDeclaration' && key === 'id') return;
    if (parent.type === 'MemberExpression' && key === 'property' && !parent.computed) return;
    if (parent.type === 'Property' && key === 'key' && !parent.computed && !parent.shorthand) return;
    if ((parent.type === 'LabeledStatement' || parent.type === 'BreakStatement' ||
         parent.type === 'ContinueStatement') && key === 'label') return;
    uses.set(node.name, (uses.get(node.name) || 0) + 1);
  });
  return uses;
}

function dropUnreachable(ast) {
  for (let changed = true; changed;) {
    changed = false;
    const names = reachableNames(ast);
    for (const object of closedObjects(ast)) {
      const kept = object.properties.filter((property) => {
        if (property.type !== 'Property' || property.computed) return true;
        const name = propertyName(property.key);
        return name === null || name === '__proto__' || names.has(name);
      });
      if (kept.length !== object.properties.length) {
        object.properties = kept;
        changed = true;
      }
    }
    // Top-level functions that nothing names (a declaration is hoisted and has no effect
    // of its own, so one that is never named can never run).
    const uses = identifierUses(ast);
    const body = ast.body.filter((statement) => statement.type !== 'FunctionDeclaration' ||
                                                KEPT_NAMES.includes(statement.id.name) || uses.get(statement.id.name));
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
