// Starts `qv dap` for debug sessions of type "qv": the program named by the setting
// qv.path (default "qv", found on the PATH).
const vscode = require('vscode');

function activate(context) {
  const factory = {
    createDebugAdapterDescriptor() {
      const qv = vscode.workspace.getConfiguration('qv').get('path') || 'qv';
      return new vscode.DebugAdapterExecutable(qv, ['dap']);
    },
  };
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('qv', factory));
}

function deactivate() {}

module.exports = { activate, deactivate };
