// The inputs of each tool, bound to the tools' store. Every number is a
// number field of the planner's kind; the shared groups (site, cylinder,
// breathing, model) change the same values in every tool that shows them.

import type { ReactNode } from "react";
import { Segmented, SelectField } from "../kit/form/controls";
import { NumberField, type NumberFieldProps } from "../kit/form/NumberField";
import { CURRENCIES, type SharedInputs, type ToolId, type ToolInputs as Inputs } from "./catalog";
import { decoModel } from "./run-tool";
import { SITE_ALTITUDE_MAX_M, useToolsStore } from "./tools-store";

function Group({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <fieldset className="tool-group">
      <legend>{title}</legend>
      {hint ? <p className="tool-group-hint">{hint}</p> : null}
      <div className="tool-group-fields">{children}</div>
    </fieldset>
  );
}

type Key<T extends ToolId> = { [K in keyof Inputs[T]]: Inputs[T][K] extends number ? K : never }[keyof Inputs[T]] & string;

function useToolInputs<T extends ToolId>(id: T) {
  const inputs = useToolsStore((s) => s.inputs[id]);
  const set = (patch: Partial<Inputs[T]>) => useToolsStore.getState().setInputs(id, patch);
  /** A number field bound to one input. */
  const field = (key: Key<T>, label: string, rule: Omit<NumberFieldProps, "label" | "value" | "onCommit">) => (
    <NumberField
      key={key}
      label={label}
      value={inputs[key] as number}
      onCommit={(v) => v !== null && set({ [key]: v } as Partial<Inputs[T]>)}
      {...rule}
    />
  );
  return { inputs, set, field };
}

const whole = (min: number, max: number, unit: string) => ({ min, max, integer: true, unit });
const depth = (min: number, max: number) => ({ min, max, unit: "m" });

/** Oxygen and helium of one mix; both fields are marked when they add to more than 100. */
function MixFields<T extends ToolId>({ id, o2, he, noHelium }: { id: T; o2: Key<T>; he?: Key<T>; noHelium?: boolean }) {
  const { inputs, field } = useToolInputs(id);
  const sum = (inputs[o2] as number) + (he ? (inputs[he] as number) : 0);
  const error = sum > 100 ? "Oxygen and helium add to more than 100 %" : null;
  return (
    <>
      {field(o2, "Oxygen", { ...whole(1, 100, "%"), error })}
      {he && !noHelium ? field(he, "Helium", { ...whole(0, 99, "%"), error }) : null}
    </>
  );
}

const setShared = (patch: Partial<SharedInputs>) => useToolsStore.getState().setShared(patch);

function WaterField() {
  const water = useToolsStore((s) => s.shared.waterType);
  return (
    <Segmented
      label="Water"
      value={water}
      onChange={(waterType) => setShared({ waterType })}
      options={[
        { value: "salt", label: "Salt" },
        { value: "fresh", label: "Fresh" },
      ]}
    />
  );
}

function AltitudeField() {
  const altitude = useToolsStore((s) => s.shared.siteAltitudeM);
  return (
    <NumberField
      label="Site altitude"
      unit="m"
      value={altitude}
      min={0}
      max={SITE_ALTITUDE_MAX_M}
      integer
      rangeText={`Between 0 and ${SITE_ALTITUDE_MAX_M} m`}
      onCommit={(v) => v !== null && setShared({ siteAltitudeM: v })}
    />
  );
}

export function SiteInputs() {
  return (
    <Group title="Site" hint="Shared by every tool. Sea level is 0 m.">
      <WaterField />
      <AltitudeField />
    </Group>
  );
}

function CountField({ value, onChange }: { value: number; onChange: (n: number) => void }) {
  return (
    <Segmented
      label="Cylinders"
      value={value}
      onChange={onChange}
      options={[
        { value: 1, label: "Single" },
        { value: 2, label: "Twin" },
      ]}
    />
  );
}

export function CylinderInputs({ withStart = true }: { withStart?: boolean }) {
  const shared = useToolsStore((s) => s.shared);
  return (
    <Group title="Cylinder" hint="Shared by every consumption tool.">
      <NumberField
        label="Size, each"
        unit="L"
        value={shared.cylinderSizeL}
        min={1}
        max={50}
        step={0.1}
        onCommit={(v) => v !== null && setShared({ cylinderSizeL: v })}
      />
      {withStart ? (
        <NumberField
          label="Start"
          unit="bar"
          value={shared.fillPressureBar}
          min={1}
          max={350}
          integer
          onCommit={(v) => v !== null && setShared({ fillPressureBar: v })}
        />
      ) : null}
      <CountField value={shared.cylinderCount} onChange={(cylinderCount) => setShared({ cylinderCount })} />
    </Group>
  );
}

export function BreathingInputs() {
  const shared = useToolsStore((s) => s.shared);
  return (
    <Group title="Breathing">
      <NumberField
        label="RMV"
        unit="L/min"
        value={shared.rmvLPerMin}
        min={5}
        max={60}
        step={0.5}
        hint={
          shared.rmvSource === "measured"
            ? "Measured with RMV from a dive. Typing a new value replaces it."
            : "Surface-equivalent. Work out your real value with RMV from a dive."
        }
        onCommit={(v) => v !== null && setShared({ rmvLPerMin: v, rmvSource: "typed" })}
      />
    </Group>
  );
}

export function ModelInputs() {
  const shared = useToolsStore((s) => s.shared);
  const model = decoModel(shared);
  const setModel = (patch: Partial<typeof model>) => setShared({ deco: { ...model, ...patch } });
  return (
    <Group title="Model">
      <Segmented
        label="Algorithm"
        value={model.algorithm}
        onChange={(algorithm) => setModel({ algorithm })}
        options={[
          { value: "buhlmann", label: "Bühlmann" },
          { value: "thalmann", label: "Thalmann" },
        ]}
      />
      {model.algorithm === "buhlmann" ? (
        <>
          <NumberField label="GF low" unit="%" value={model.gfLow} min={5} max={100} integer onCommit={(v) => v !== null && setModel({ gfLow: v })} />
          <NumberField label="GF high" unit="%" value={model.gfHigh} min={5} max={100} integer onCommit={(v) => v !== null && setModel({ gfHigh: v })} />
        </>
      ) : null}
      <p className="tool-group-hint">
        {shared.deco === null ? "From your planner settings, so the NDL matches a new plan." : "Set here; your planner settings are unchanged."}
      </p>
      {shared.deco !== null ? (
        <button type="button" className="link-button" onClick={() => setShared({ deco: null })}>
          Use planner settings
        </button>
      ) : null}
    </Group>
  );
}

const PPO2_CHOICES = (values: number[]) => values.map((v) => ({ value: v, label: v.toFixed(1) }));

function MixAtDepthInputs() {
  const { inputs, set, field } = useToolInputs("mix");
  return (
    <>
      <Group title="Mix">
        <MixFields id="mix" o2="o2" he="he" />
      </Group>
      <Group title="Dive">
        {field("depthM", "Depth", depth(0, 150))}
        <Segmented label="Max ppO₂" value={inputs.maxPpo2} onChange={(maxPpo2) => set({ maxPpo2 })} options={PPO2_CHOICES([1.0, 1.2, 1.4, 1.6])} />
      </Group>
      <SiteInputs />
    </>
  );
}

function MixLimitsInputs() {
  const { field } = useToolInputs("mix-limits");
  return (
    <>
      <Group title="Mix">
        <MixFields id="mix-limits" o2="o2" he="he" />
      </Group>
      <Group title="Your limits">
        {field("maxPpo2", "Max ppO₂", { min: 1, max: 1.6, step: 0.1, unit: "bar" })}
        {field("maxEndM", "Max END", depth(10, 60))}
        {field("maxDensityGl", "Max density", { min: 3, max: 7, step: 0.1, unit: "g/L" })}
      </Group>
      <SiteInputs />
    </>
  );
}

function BestMixInputs() {
  const { inputs, set, field } = useToolInputs("best-mix");
  return (
    <>
      <Group title="Dive">
        {field("depthM", "Depth", depth(1, 150))}
        <Segmented label="Max ppO₂" value={inputs.maxPpo2} onChange={(maxPpo2) => set({ maxPpo2 })} options={PPO2_CHOICES([1.2, 1.4, 1.6])} />
      </Group>
      <Group title="Targets" hint="30 m EAD and 5.2 g/L are common technical limits.">
        {field("maxEadM", "Max EAD", depth(0, 60))}
        {field("maxDensityGl", "Max density", { min: 3, max: 7, step: 0.1, unit: "g/L" })}
      </Group>
      <SiteInputs />
    </>
  );
}

function GasSwitchInputs() {
  const { field } = useToolInputs("gas-switch");
  return (
    <>
      <Group title="Breathing now">
        <MixFields id="gas-switch" o2="fromO2" he="fromHe" />
      </Group>
      <Group title="Switching to">
        <MixFields id="gas-switch" o2="toO2" he="toHe" />
      </Group>
      <Group title="Switch">{field("depthM", "Depth", depth(0, 150))}</Group>
    </>
  );
}

function NdlInputs() {
  const { field } = useToolInputs("ndl");
  return (
    <>
      <Group title="Mix">
        <MixFields id="ndl" o2="o2" he="he" />
        {field("depthM", "Depth", depth(1, 100))}
      </Group>
      <ModelInputs />
      <SiteInputs />
    </>
  );
}

function SurfaceIntervalInputs() {
  const { field } = useToolInputs("surface-interval");
  return (
    <>
      <Group title="Last dive">
        <MixFields id="surface-interval" o2="prevO2" he="prevHe" />
        {field("prevDepthM", "Depth", depth(1, 150))}
        {field("prevBottomMin", "Bottom time", { min: 1, max: 300, unit: "min" })}
      </Group>
      <Group title="Surface interval">{field("surfaceIntervalMin", "Interval", whole(0, 1440, "min"))}</Group>
      <Group title="Next dive">
        <MixFields id="surface-interval" o2="nextO2" he="nextHe" />
        {field("nextDepthM", "Depth", depth(1, 100))}
      </Group>
      <ModelInputs />
      <SiteInputs />
    </>
  );
}

function FillInputs<T extends "blend" | "fill-cost">({ id }: { id: T }) {
  const { field } = useToolInputs(id as "blend");
  return (
    <>
      <Group title="In the cylinder now">
        <MixFields id={id as "blend"} o2="currentO2" he="currentHe" />
        {field("currentBar", "Pressure", whole(0, 350, "bar"))}
      </Group>
      <Group title="Target">
        <MixFields id={id as "blend"} o2="targetO2" he="targetHe" />
        {field("targetBar", "Pressure", whole(1, 350, "bar"))}
      </Group>
    </>
  );
}

function FillCostInputs() {
  const { inputs, set, field } = useToolInputs("fill-cost");
  const price = { min: 0, step: 0.5 };
  return (
    <>
      <Group title="Cylinder">{field("cylinderSizeL", "Size", { min: 1, max: 50, unit: "L" })}</Group>
      <FillInputs id="fill-cost" />
      <Group title="Prices per 1,000 L" hint="Remembered on this device.">
        {field("heliumPrice", "Helium", price)}
        {field("oxygenPrice", "Oxygen", price)}
        {field("topUpPrice", "Top-up", price)}
        <SelectField label="Currency" value={inputs.currency} onChange={(currency) => set({ currency })} options={CURRENCIES.map((c) => ({ value: c, label: c }))} />
      </Group>
    </>
  );
}

function RmvInputs() {
  const { inputs, set, field } = useToolInputs("rmv");
  return (
    <>
      <Group title="Cylinder">
        {field("cylinderSizeL", "Size, each", { min: 1, max: 50, step: 0.1, unit: "L" })}
        <CountField value={inputs.cylinderCount} onChange={(cylinderCount) => set({ cylinderCount })} />
      </Group>
      <Group title="Gauge">
        {field("startBar", "Start", whole(1, 350, "bar"))}
        {field("endBar", "End", whole(0, 350, "bar"))}
      </Group>
      <Group title="Dive" hint="Average depth over the same stretch, from your computer's log.">
        {field("durationMin", "Time", { min: 1, max: 600, unit: "min" })}
        {field("avgDepthM", "Average depth", depth(0, 150))}
      </Group>
      <Group title="Site">
        <WaterField />
        <AltitudeField />
      </Group>
    </>
  );
}

function GasNeededInputs() {
  const { field } = useToolInputs("gas-needed");
  return (
    <>
      <Group title="Dive">
        {field("depthM", "Depth", depth(0, 150))}
        {field("durationMin", "Time", { min: 1, max: 600, unit: "min" })}
      </Group>
      <BreathingInputs />
      <SiteInputs />
      <CylinderInputs />
    </>
  );
}

function TurnPressureInputs() {
  const { inputs, set, field } = useToolInputs("turn-pressure");
  return (
    <>
      <Group title="Outbound leg">
        {field("depthM", "Depth", depth(0, 150))}
        {field("outboundMin", "Time", { min: 1, max: 600, unit: "min" })}
      </Group>
      <Group title="Reserve">
        <Segmented
          label="Rule"
          value={inputs.rule}
          onChange={(rule) => set({ rule })}
          options={[
            { value: "thirds", label: "Thirds" },
            { value: "custom", label: "Custom" },
          ]}
        />
        {inputs.rule === "custom" ? field("customReservePercent", "Keep", whole(0, 90, "% of start")) : null}
      </Group>
      <BreathingInputs />
      <SiteInputs />
      <CylinderInputs />
    </>
  );
}

function MinimumGasInputs() {
  const { field } = useToolInputs("minimum-gas");
  return (
    <>
      <Group title="Ascent" hint="To: 0 m for a direct ascent, or your first gas-switch depth.">
        {field("depthM", "From", depth(1, 150))}
        {field("targetDepthM", "To", depth(0, 149))}
        {field("ascentRateMPerMin", "Rate", { min: 1, max: 18, unit: "m/min" })}
      </Group>
      <Group title="Problem" hint="Two divers at a stress factor of 2 is the usual rock-bottom assumption.">
        {field("divers", "Divers", { min: 1, max: 4, integer: true })}
        {field("stressFactor", "Stress factor", { min: 1, max: 4, step: 0.5 })}
        {field("problemSolvingMin", "Sort it out", { min: 0, max: 10, unit: "min" })}
        {field("stopMin", "Stop", { min: 0, max: 30, unit: "min" })}
      </Group>
      <BreathingInputs />
      <SiteInputs />
      <CylinderInputs />
    </>
  );
}

function OxygenInputs<T extends "oxygen" | "oxygen-time">({ id }: { id: T }) {
  const { inputs, set, field } = useToolInputs(id as "oxygen");
  return (
    <>
      <Group title="Oxygen">
        <Segmented
          label="From"
          value={inputs.source}
          onChange={(source) => set({ source })}
          options={[
            { value: "ppo2", label: "ppO₂" },
            { value: "mix", label: "Mix and depth" },
          ]}
        />
        {inputs.source === "ppo2" ? (
          field("ppo2Bar", "ppO₂", { min: 0.16, max: 3, step: 0.05, unit: "bar" })
        ) : (
          <>
            <MixFields id={id as "oxygen"} o2="o2" noHelium />
            {field("depthM", "Depth", depth(0, 150))}
          </>
        )}
      </Group>
      {id === "oxygen" ? <Group title="Exposure">{field("durationMin", "Time", { min: 0, max: 1440, unit: "min" })}</Group> : null}
      {inputs.source === "mix" ? <SiteInputs /> : null}
    </>
  );
}

function DiluentInputs() {
  const { field } = useToolInputs("diluent");
  return (
    <>
      <Group title="Diluent">
        <MixFields id="diluent" o2="o2" he="he" />
      </Group>
      <Group title="Loop">
        {field("depthM", "Depth", depth(0, 150))}
        {field("setpointBar", "Setpoint", { min: 0.4, max: 1.6, step: 0.1, unit: "bar" })}
      </Group>
      <SiteInputs />
    </>
  );
}

const INPUTS: Record<ToolId, () => ReactNode> = {
  mix: () => <MixAtDepthInputs />,
  "mix-limits": () => <MixLimitsInputs />,
  "best-mix": () => <BestMixInputs />,
  "gas-switch": () => <GasSwitchInputs />,
  ndl: () => <NdlInputs />,
  "surface-interval": () => <SurfaceIntervalInputs />,
  blend: () => <FillInputs id="blend" />,
  "fill-cost": () => <FillCostInputs />,
  rmv: () => <RmvInputs />,
  "gas-needed": () => <GasNeededInputs />,
  "turn-pressure": () => <TurnPressureInputs />,
  "minimum-gas": () => <MinimumGasInputs />,
  oxygen: () => <OxygenInputs id="oxygen" />,
  "oxygen-time": () => <OxygenInputs id="oxygen-time" />,
  diluent: () => <DiluentInputs />,
};

export function ToolInputs({ id }: { id: ToolId }) {
  return <div className="tool-inputs">{INPUTS[id]()}</div>;
}
